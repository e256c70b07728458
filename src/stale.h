// The hidden temporary files of an output name, and the clearing of those that runs killed
// outright left behind.
//
// A temporary file is ".NAME.XXXXXX": NAME the output's file name, cut to 200 bytes, then six
// letters or digits. Its run holds it locked (flock) for as long as the run lives. A name alone
// proves nothing (".NAME.backup" fits it too), so a file goes only when everything about it
// says that a dead run of this program left it: see clear_stale.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <random>
#include <string>

namespace reelmint {

// How long since its last change an unlocked temporary file is left alone: a run that could not
// lock its own (a file system without locks) still writes it, as far as other runs can tell.
constexpr std::time_t stale_after = std::time_t{10} * 60;

// Where the temporary files of an output name lie, and how their names begin: "." + the
// output's file name + ".", the file name cut short where needed so that the whole stays a
// valid name.
struct Pattern {
  std::string dir;
  std::string prefix;
};

Pattern pattern_of(const std::string& name);
// A new temporary file name of the pattern, its characters drawn from random.
std::string temp_name(const Pattern& pattern, std::mt19937_64& random);

// Removes the temporary files of the pattern that runs killed outright left: files of the
// pattern's exact name that are plain files with one link, owned by this user, not the input,
// unchanged for stale_after, empty or begun as this program begins an FLC before its end, and
// that this run can lock, so no live run holds them. Nothing else is opened for writing or
// removed. input is the movie's file, or nullptr.
void clear_stale(const Pattern& pattern, const struct stat* input);

}  // namespace reelmint
