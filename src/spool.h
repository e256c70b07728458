// The copy of a movie read from a pipe, which -global reads twice: the first reading keeps
// every byte of standard input in a temporary file (the Reader given it as its copy), and the
// second reads that file from its start, walking the same header to the same frames.
//
// The file is unlinked as soon as it is made, so no name of it is ever left: not after a
// failure, not after a stop signal, not after SIGKILL; its room goes back to the system when
// the run ends. It takes the whole input, sound included, as the pipe brings it: as much room as
// the uncompressed movie would take written to a file first, for the length of the run.
//
// It is made in the directory that TMPDIR names where that is set, and in the output's directory
// otherwise: where the user has chosen to put a large file already, whereas /tmp is often a
// small file system kept in memory.
#pragma once

#include <string>

#include "fileio.h"

namespace reelmint {

// The directory the copy goes to for the output file outname.
std::string spool_dir(const std::string& outname);

// Makes the unlinked temporary file in dir, open for reading and writing. An empty handle, the
// system's reason in errno, when it cannot be made.
File make_spool(const std::string& dir);

}  // namespace reelmint
