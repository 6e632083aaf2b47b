// Starting with Windows. The program runs with administrator rights, and the
// system does not start such a program from the Run key at logon; where the
// Task Scheduler 2.0 is there (Vista and later), a logon task of the current
// user, run with the highest rights, takes the Run key's place. Without it
// (XP) the Run-key value "Lumvex" stays. User-interface thread only.
#pragma once

#include <string>

// Creates (on) or removes (off) the autorun entry: the task, or the Run-key
// value where there is no Task Scheduler 2.0. This program's own Run-key
// value, left by an earlier start, goes once the task serves; a value of that
// name that starts another program stays. Failures are silent, as the
// Run-key writes have always been.
void WriteAutorunEntry(bool on);

// The task's name in the scheduler's root folder: one per user of the machine.
std::wstring AutorunTaskName();
