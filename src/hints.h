// Hints on standard error after a refusal or a failure: what the user can do about it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "check.h"

namespace reelmint {

// Words as a POSIX shell reads them back: a word with characters the shell treats specially
// is put in single quotes.
std::string shell_line(const std::vector<std::string>& words);

// The ffmpeg command line that makes, from the video `name`, a movie this tool reads: the
// README's first recipe, written to the name less its extension plus "_rgb.avi".
std::string ffmpeg_recipe(const std::string& name);

// The movie is of a kind the tool does not read: ffmpeg's command that makes one it reads.
void hint_ffmpeg(std::ostream& err, const std::string& inname);
// After the checks refused the stream for why: -large where that lifts the refusal, else what
// ffmpeg can do about it. args is the command line, args[0] the program's path, and inname the
// movie's name on it.
void hint_refusal(std::ostream& err, Failure why, const Stream& s, const Options& asked,
                  const std::vector<std::string>& args, const std::string& inname);
// An option would do better: why, then the command line given with the option added (in place
// of `replaces` where that was given).
void hint_option(std::ostream& err, const std::vector<std::string>& args, const char* option,
                 const std::string& replaces, const char* why);
// The mode (-global or -scenes) cannot read the named pipe or device inname twice: standard
// input can be.
void hint_stdin(std::ostream& err, const char* mode, const std::string& inname,
                const std::string& outname);
// The system refused: its reason for `name`, e.g. "Permission denied".
void hint_reason(std::ostream& err, const std::string& name, int error);

}  // namespace reelmint
