// The Windows program qd_totp_app.exe: a GUI program without a console of its own.
#include "host_program.h"

#include <windows.h>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int)
{
    return RunHostProgram();
}
