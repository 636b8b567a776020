#pragma once

class QProcess;

// Wine on a loaded machine now and then ends a new process in its loader, before any of the
// program's code ran (STATUS_DLL_INIT_FAILED, 0xC0000142). Such a start is made again, with the
// same program, arguments and environment, up to twice; any other end is the program's own and
// counts, so a real failure is never retried away.
class LoaderRetry
{
public:
    // True when process, which has ended, was ended by the loader and has been started again.
    bool restarted(QProcess &process);

private:
    int m_restarts = 0;
};
