/* Entry points of the classification station library, for hosts written in C or C++.
 *
 * On 32-bit x86 the entry points keep the host's calling conventions: "register" (the first
 * three integer or pointer arguments in EAX, EDX, ECX; the callee pops nothing) and stdcall for
 * SetEmpresa. Elsewhere they are plain C functions.
 *
 * The entry points return nothing. After each call, CF_LastError() gives the error the call
 * raised, or an empty text when it succeeded; the error is also written to standard error
 * unless the environment variable CF_ERROR_ECHO is "0". What the load step found wrong in the
 * module settings is written to standard error when the library is loaded, unless CF_LOAD_ECHO is
 * "0" (a host whose CF_Check reports it).
 */
#ifndef CF_PLUGIN_API_H
#define CF_PLUGIN_API_H

#if defined(__i386__)
#define CF_REGISTER __attribute__((regparm(3)))
#define CF_STDCALL __attribute__((stdcall))
#else
#define CF_REGISTER
#define CF_STDCALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Settings text: zero-terminated, Windows-1252, KEY=VALUE lines ("SERVER NAME", "USER NAME",
 * "PASSWORD", "DEFAULT COMPANY"). The first two arguments are not read. */
typedef void (*CF_DBSyncXE_fn)(void *unused1, void *unused2, const char *settingsText) CF_REGISTER;
/* Company code of the session. */
typedef void (*CF_SetEmpresa_fn)(double codigoEmpresa) CF_STDCALL;
/* Opens the station screen; modal when the lowest byte of modal is nonzero. */
typedef void (*CF_Ex_F_ClassificacaoFinalPesagem_fn)(void *unused, unsigned int modal) CF_REGISTER;
/* Releases the module before the host unloads it. */
typedef void (*CF_LibExit_fn)(void) CF_REGISTER;

/* Error text (UTF-8) of the latest entry-point call; "" when it succeeded. Valid until the next call. */
typedef const char *(*CF_LastError_fn)(void);
/* Runs the module's event loop until no station screen is visible: a host without a message
 * loop of its own calls it after a non-modal opening. */
typedef void (*CF_RunEventLoop_fn)(void);

/* One line of the workstation check (UTF-8, no line end); ok is nonzero when the check passed. */
typedef void (*CF_CheckLine_fn)(void *context, int ok, const char *text);
/* Checks the workstation without opening the screen: module settings, connection (settings text as
 * for DBSyncXE; settingsSource names where it came from), company (company, unless it is NaN:
 * then DEFAULT COMPANY), station row, device parameters, ports, reader, printers, label layout.
 * Calls line once per check; returns the number of failed checks. No line holds a password. */
typedef int (*CF_Check_fn)(const char *settingsText, const char *settingsSource, double company, CF_CheckLine_fn line,
                           void *context);

/* Shows an error message in a window (UTF-8) and returns when the user closed it; sets CF_LastError
 * when no display is available. For a launcher started from the desktop, where standard error is
 * never seen. */
typedef void (*CF_ShowError_fn)(const char *caption, const char *text);

/* Writes the command sheet PDF (the session company's occurrences) to pdfPath (NULL or "":
 * folha-comandos.pdf in the current folder). Returns "" or the error text; after DBSyncXE. */
typedef const char *(*CF_CommandSheet_fn)(const char *pdfPath);
/* Writes the report of a slaughter date (YYYY-MM-DD; NULL or "": the server's date) to pdfPath
 * (NULL or "": relatorio-<date>.pdf in the current folder) with one CSV per table beside it. */
typedef const char *(*CF_Report_fn)(const char *date, const char *pdfPath);

#ifdef __cplusplus
}
#endif

#endif
