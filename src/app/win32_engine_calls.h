#pragma once

// The engine calls that only Windows can answer, in plain C++ over the Windows API without Qt:
// the library built for Windows puts them in its table, and the Windows program's own build
// compiles and tests them beside the program.
class Win32EngineCalls
{
public:
    Win32EngineCalls() = delete;

    // The effective DPI of a monitor (HMONITOR), as the system scales for it; 96, the system's
    // default, for no monitor or when the system gives none, as the program itself falls back.
    static unsigned monitorDpi(void* monitor);
    // The program made itself a console: the library's standard output and error go to it
    // from now on, unbuffered, and the C++ streams write again after earlier writes failed.
    // Without a console nothing changes.
    static void resyncOutputStreams();
    // Whether the process has a console to write to, however it came by one.
    static bool hasConsole();
};
