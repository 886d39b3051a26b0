/* Runs one command line the way Windows runs a registered command: CreateProcessW with no application
 * name and the line exactly as given (the first argument), then waits and returns its exit code.
 *   run-command-line.exe LINE        exit: the command's code; 255 if it could not be started */
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>

int main(void) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 2) {
        fputs("usage: run-command-line LINE\n", stderr);
        return 255;
    }
    STARTUPINFOW startup = {sizeof startup};
    PROCESS_INFORMATION process;
    if (!CreateProcessW(NULL, argv[1], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        fprintf(stderr, "run-command-line: CreateProcessW failed: %lu\n", GetLastError());
        return 255;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 255;
    GetExitCodeProcess(process.hProcess, &code);
    return (int)code;
}
