/* A stand-in for the plant's 32-bit Windows host: plain C without Qt. It loads the module with
 * LoadLibrary, finds the exports with GetProcAddress and calls them with the host's conventions,
 * made here by hand rather than through the module's header: DBSyncXE, Ex_F_ClassificacaoFinalPesagem
 * and LibExit take their arguments in EAX, EDX, ECX and pop nothing; SetEmpresa is stdcall and pops
 * its 8-byte company code. Every call checks that the stack pointer came back where the convention
 * says it must.
 *
 *   cf-host-win32 [--library DLL] [--company N] [--screen modal|non-modal|none] [--stop-file PATH]
 *                 [--libexit N] SETTINGS_FILE
 *
 * The settings file is handed over byte for byte (its line ends as written). With --screen non-modal
 * the host runs its own message loop, as a Windows host does, until PATH exists (then it posts
 * WM_CLOSE to its visible windows and waits for them to go) or no window of the module is visible.
 * Prints one line per call: "CALL name: ok" or "CALL name: error: <CF_LastError>". Exit code 0 when
 * every call returned with its stack balanced and without an error.
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

typedef const char *(*last_error_fn)(void);

static HMODULE g_module;
static last_error_fn g_lastError;
static int g_failures;

/* Calls fn(a, b, c) with a in EAX, b in EDX, c in ECX; returns the bytes the callee popped. The
 * stack pointer is kept in ESI (callee-saved) and put back afterwards, whatever the callee did. */
static int call_register3(void *fn, void *a, void *b, void *c)
{
    unsigned before, after;
    __asm__ volatile("movl %%esp, %%esi\n\t"
                     "call *%%ebx\n\t"
                     "movl %%esp, %%edi\n\t"
                     "movl %%esi, %%esp\n\t"
                     : "=&S"(before), "=&D"(after), "+a"(a), "+d"(b), "+c"(c)
                     : "b"(fn)
                     : "memory", "cc");
    return (int)(after - before);
}

/* Calls the stdcall fn(double); returns the bytes the callee popped (8 when it keeps the convention). */
static int call_stdcall_double(void *fn, double value)
{
    unsigned before, after, halves[2], scratch = 0;
    memcpy(halves, &value, sizeof halves);
    unsigned lo = halves[0], hi = halves[1];
    __asm__ volatile("movl %%esp, %%esi\n\t"
                     "pushl %%edx\n\t"
                     "pushl %%eax\n\t"
                     "call *%%ebx\n\t"
                     "movl %%esp, %%edi\n\t"
                     "movl %%esi, %%esp\n\t"
                     : "=&S"(before), "=&D"(after), "+a"(lo), "+d"(hi), "+c"(scratch)
                     : "b"(fn)
                     : "memory", "cc");
    return (int)(after - before) + 8;
}

static void report(const char *name, int popped, int expected)
{
    const char *err = g_lastError ? g_lastError() : "";
    if (popped != expected) {
        printf("CALL %s: error: the callee popped %d bytes, the convention says %d\n", name, popped, expected);
        ++g_failures;
    } else if (err && *err) {
        printf("CALL %s: error: %s\n", name, err);
        ++g_failures;
    } else {
        printf("CALL %s: ok\n", name);
    }
    fflush(stdout);
}

static void *need(const char *name)
{
    void *p = (void *)GetProcAddress(g_module, name);
    if (!p) {
        printf("export %s: missing\n", name);
        exit(3);
    }
    return p;
}

static char *read_file(const wchar_t *path)
{
    FILE *f = _wfopen(path, L"rb");
    if (!f) return NULL;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    char *buf = malloc((size_t)n + 1);
    if (buf && fread(buf, 1, (size_t)n, f) == (size_t)n) {
        buf[n] = 0;
    } else {
        free(buf);
        buf = NULL;
    }
    fclose(f);
    return buf;
}

static DWORD g_pid;

static BOOL CALLBACK count_visible(HWND w, LPARAM p)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == g_pid && IsWindowVisible(w)) ++*(int *)p;
    return TRUE;
}

static BOOL CALLBACK close_visible(HWND w, LPARAM p)
{
    DWORD pid = 0;
    (void)p;
    GetWindowThreadProcessId(w, &pid);
    if (pid == g_pid && IsWindowVisible(w)) PostMessageW(w, WM_CLOSE, 0, 0);
    return TRUE;
}

static int visible_windows(void)
{
    int n = 0;
    EnumWindows(count_visible, (LPARAM)&n);
    return n;
}

/* The host's own message loop while the screen is open non-modally. */
static void message_loop(const wchar_t *stopFile)
{
    int closing = 0, seen = 0;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const int n = visible_windows();
        if (n > 0) seen = 1;
        if (seen && n == 0) return;
        if (!closing && stopFile && GetFileAttributesW(stopFile) != INVALID_FILE_ATTRIBUTES) {
            closing = 1;
            EnumWindows(close_visible, 0);
        }
        MsgWaitForMultipleObjects(0, NULL, FALSE, 50, QS_ALLINPUT);
    }
}

int wmain(int argc, wchar_t **argv)
{
    const wchar_t *library = L"ClassificacaoFinal.dll", *settingsPath = NULL, *stopFile = NULL;
    const wchar_t *screen = L"modal";
    double company = -1;
    int libExits = 1;
    for (int i = 1; i < argc; ++i) {
        if (!wcscmp(argv[i], L"--library") && i + 1 < argc)
            library = argv[++i];
        else if (!wcscmp(argv[i], L"--company") && i + 1 < argc)
            company = _wtof(argv[++i]);
        else if (!wcscmp(argv[i], L"--screen") && i + 1 < argc)
            screen = argv[++i];
        else if (!wcscmp(argv[i], L"--stop-file") && i + 1 < argc)
            stopFile = argv[++i];
        else if (!wcscmp(argv[i], L"--libexit") && i + 1 < argc)
            libExits = _wtoi(argv[++i]);
        else
            settingsPath = argv[i];
    }
    if (!settingsPath) {
        fprintf(stderr, "usage: cf-host-win32 [--library DLL] [--company N] [--screen modal|non-modal|none] "
                        "[--stop-file PATH] [--libexit N] SETTINGS_FILE\n");
        return 2;
    }
    char *settings = read_file(settingsPath);
    if (!settings) {
        fwprintf(stderr, L"cannot read %ls\n", settingsPath);
        return 2;
    }
    g_pid = GetCurrentProcessId();

    g_module = LoadLibraryW(library);
    if (!g_module) {
        printf("LoadLibrary %ls: error %lu\n", library, GetLastError());
        return 3;
    }
    printf("LoadLibrary: ok\n");
    g_lastError = (last_error_fn)need("CF_LastError");
    void *dbsync = need("DBSyncXE"), *setEmpresa = need("SetEmpresa");
    void *screenFn = need("Ex_F_ClassificacaoFinalPesagem"), *libExit = need("LibExit");

    report("DBSyncXE", call_register3(dbsync, (void *)0x11111111, (void *)0x22222222, settings), 0);
    if (company >= 0) report("SetEmpresa", call_stdcall_double(setEmpresa, company), 8);
    if (!wcscmp(screen, L"modal")) {
        /* Only the lowest byte counts: 0x100 would be non-modal. */
        report("Ex_F_ClassificacaoFinalPesagem", call_register3(screenFn, NULL, (void *)0xFFFFFF01u, NULL), 0);
    } else if (!wcscmp(screen, L"non-modal")) {
        report("Ex_F_ClassificacaoFinalPesagem", call_register3(screenFn, NULL, (void *)0xFFFFFF00u, NULL), 0);
        message_loop(stopFile);
        printf("message loop: ended\n");
    }
    for (int i = 0; i < libExits; ++i) report("LibExit", call_register3(libExit, NULL, NULL, NULL), 0);
    FreeLibrary(g_module);
    printf("FreeLibrary: ok\n");
    free(settings);
    return g_failures ? 1 : 0;
}
