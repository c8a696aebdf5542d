/*
 * Windows side of the platform interface, built on the Win32 API with results converted to
 * QString. The per-user folder found by localAppData serves both the default settings path and the
 * data folder set by prepare. The settings file check reads the file's access list and compares
 * account SIDs as text, turning them into names only for the message.
 */
#include "shell/platform.h"

#include "db/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <iterator>
#include <string>

namespace cf::platform {

namespace {

QString localAppData()
{
    // An unset or relative LOCALAPPDATA falls back to Qt's own idea of the folder. Separators
    // become "/" here; callers that need the native form convert back.
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::fromNativeSeparators(base);
}

QString sidText(PSID sid)
{
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return QStringLiteral("?");
    const QString out = QString::fromWCharArray(text);
    LocalFree(text);
    return out;
}

QString accountName(PSID sid)
{
    wchar_t name[256], domain[256];
    DWORD n = 256, d = 256;
    SID_NAME_USE use;
    // Looks up the name on the local system first; a SID that cannot be resolved, such as that of
    // a deleted account, is shown in its S-1-... form.
    if (!LookupAccountSidW(nullptr, sid, name, &n, domain, &d, &use)) return sidText(sid);
    return QString::fromWCharArray(name);
}

// The process's own user.
QString currentUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    QByteArray buf(256, '\0');
    DWORD n = 0;
    QString out;
    // The SID pointer in TOKEN_USER points into buf, so it is turned into text while buf is alive.
    // A SID takes at most 68 bytes, so 256 hold the structure and the SID.
    if (GetTokenInformation(token, TokenUser, buf.data(), DWORD(buf.size()), &n))
        out = sidText(reinterpret_cast<TOKEN_USER *>(buf.data())->User.Sid);
    CloseHandle(token);
    return out;
}

} // namespace

void prepare()
{
    // The journal and the error log live in the module's data folder: %LOCALAPPDATA%\classificacao-final
    // unless CF_MODULE_DATA or XDG_DATA_HOME names another.
    if (!qEnvironmentVariableIsSet("XDG_DATA_HOME"))
        qputenv("XDG_DATA_HOME", QDir::toNativeSeparators(localAppData()).toUtf8());
}

void writeSystemLog(const QString &line)
{
    // Registered once and kept for the life of the process. If registration fails, the null handle
    // is kept too and lines are dropped without an error.
    static const HANDLE source = RegisterEventSourceW(nullptr, L"ClassificacaoFinal");
    if (!source) return;
    const std::wstring text = line.toStdWString();
    const wchar_t *strings[] = {text.c_str()};
    ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr);
}

QString secretFileExposure(const QFile &file, const QString &path)
{
    (void)file;
    // The check goes by path, not by the open handle as on Linux.
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    PACL dacl = nullptr;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    // owner and dacl point into the descriptor sd, so only sd is freed, and only after their last
    // use.
    if (GetNamedSecurityInfoW(native.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
        throw Error(QStringLiteral("Cannot check the permissions of the module settings file \"%1\"").arg(path));
    // Who may read it besides its owner, this user, the system and the administrators.
    const QString me = currentUserSid();
    const QString ownerSid = owner ? sidText(owner) : QString();
    QStringList others;
    // A null access list grants everyone full access, unlike an empty one, which grants nobody
    // anything and leaves others empty.
    if (!dacl) {
        others << QStringLiteral("Everyone (the file has no access list)");
    } else {
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void *ace = nullptr;
            if (!GetAce(dacl, i, &ace)) continue;
            const auto *header = static_cast<ACE_HEADER *>(ace);
            // Only plain allow entries are weighed. Deny entries are not subtracted, so an account
            // that is allowed by one entry and denied by another is still listed.
            if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
            const auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(ace);
            constexpr ACCESS_MASK kRead = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
            if (!(allowed->Mask & kRead)) continue;
            const auto sid = PSID(const_cast<DWORD *>(&allowed->SidStart));
            const QString s = sidText(sid);
            // The fixed SIDs are the system account, the Administrators group and Creator Owner, a
            // placeholder that stands for whoever owns the object.
            if (s == me || s == ownerSid || s == QLatin1String("S-1-5-18") || s == QLatin1String("S-1-5-32-544") ||
                s == QLatin1String("S-1-3-0"))
                continue;
            others << accountName(sid);
        }
    }
    LocalFree(sd);
    if (others.isEmpty()) return {};
    // One account can have several entries in the list, but the message names it once.
    others.removeDuplicates();
    return QStringLiteral("The module settings file \"%1\" holds the role password but other users may read it (%2). "
                          "Restrict it to its owner: icacls \"%3\" /inheritance:r /grant:r \"%USERNAME%:F\"")
        .arg(path, others.join(QStringLiteral(", ")), QDir::toNativeSeparators(path));
}

QString programFolder()
{
    wchar_t buf[MAX_PATH * 2];
    const DWORD n = GetModuleFileNameW(nullptr, buf, DWORD(std::size(buf)));
    // A path that does not fit makes the call return the buffer size, so n equal to the size means
    // a cut-off path and gives an empty result.
    if (n == 0 || n >= std::size(buf)) return {};
    return QFileInfo(QDir::fromNativeSeparators(QString::fromWCharArray(buf, int(n)))).absolutePath();
}

QString computerName()
{
    wchar_t buf[MAX_COMPUTERNAME_LENGTH + 1];
    // In: the buffer size with room for the terminator. Out: the length without it.
    DWORD n = DWORD(std::size(buf));
    if (!GetComputerNameW(buf, &n)) return {};
    return QString::fromWCharArray(buf, int(n));
}

QString defaultSettingsPath() { return localAppData() + QStringLiteral("/classificacao-final/module.ini"); }

QString windowsErrorText(unsigned long err)
{
    wchar_t *text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer, hence the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 as they
    // are, since no arguments are passed.
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, err, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString out = n ? QString::fromWCharArray(text, int(n)).trimmed() : QStringLiteral("erro %1").arg(err);
    if (text) LocalFree(text);
    return out;
}

} // namespace cf::platform
