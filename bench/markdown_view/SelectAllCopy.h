#pragma once

// Select all, then copy, in the file viewer (offscreen, 1580 x 980, as the window has it) showing
// a real mix (RealMix.h) of 12 and 60 MB, the thumb dragged to the middle first; beside the same
// bytes as a text file. Each document in a process of its own: Ctrl+A, the main thread's CPU in
// the key's handling and the longest the event loop waited through it, and the CPU of the process
// until quiet; Ctrl+C, the CPU until the clipboard holds the text and the process is quiet, the
// longest wait of the event loop meanwhile; the anonymous memory before Ctrl+A, after it and after
// the copy, beside the size of the text copied (two bytes a character); the peak of the process.
//
// Targets: Ctrl+A under 50 ms of the main thread at any size; the event loop answering while the
// text is gathered; memory after the copy within the memory before plus the text copied.
#include <QStringList>

namespace selectallcopy {

// The parent: both sizes, both kinds (`folder`: the fetched documents joined into the mix).
void run(int runs, const QString& folder);
// The child: one file opened; prints its figures on one line. `arguments` as given to main.
int runCase(const QStringList& arguments);
bool isCase(const QStringList& arguments);

} // namespace selectallcopy
