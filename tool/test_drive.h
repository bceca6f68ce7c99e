// A drive of the window for scripts that check a built or packaged Sedrake
// with nobody at the controls (under Wine, say). Off unless the environment
// asks for it:
//   SEDRAKE_TEST_PORT=COM5   once the window is shown, type the port, press
//                            Open, press the distance Read, press Close, quit
//   SEDRAKE_TEST_GRAB=F.png  also save the window, port open, to F.png
// It prints "test drive: shown" when the window is on screen, then
// "test drive: cb_dist <text>" and the text of every message box (accepted at
// once); the program exits with 0, or 1 when a step failed or a box appeared.
#pragma once

class Sedrake;

void start_test_drive(Sedrake &window);
