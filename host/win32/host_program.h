#pragma once

// The Windows program's entry sequence: console, COM, the engine's project, the window, the
// message loop. Answers the exit code: 0 after a normal close, 1 when the start fails.
int RunHostProgram();
