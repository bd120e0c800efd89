#pragma once

// New versions of a long document of real Markdown (a real mix, RealMix.h, of 12 and 60 MB),
// shown in the file viewer (offscreen, as the window has it). In a process of its own, each is
// opened, then a line is appended to the file, then 100 KB of real text, then the file is
// rewritten whole with the same documents in the other order: for each step the CPU of the whole
// process until it is quiet, the peak resident memory during the step and the anonymous memory
// (RssAnon) once quiet. Beside it, in another process, a fresh open of the rewritten version.
//
// Targets: an appended line within 5 % of the open's CPU; every step's peak within the fresh
// open's; the anonymous memory after the rewrite within the fresh open's (10 % over allowed).
#include <QStringList>

namespace newversions {

// The parent: the mix (`folder`: the fetched documents joined into it) at each size up to
// `largest` MB, `runs` times.
void run(int runs, const QString& folder, int largest);
// The child: one mix opened and changed; prints its figures on one line.
int runCase(const QStringList& arguments);
bool isCase(const QStringList& arguments);

} // namespace newversions
