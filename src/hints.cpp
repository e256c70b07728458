/*
 * Turns a refusal or failure into advice on the error stream, mostly a command line the user can
 * paste into a shell. The hint functions choose the words of a command, shell_line quotes and
 * joins them, and note writes the result. Nothing is kept between calls, and no command is run
 * here.
 */
#include "hints.h"

#include <algorithm>
#include <cstring>

#include "console.h"

namespace reelmint {

namespace {

// An empty word is not plain, so it becomes '' and still counts as an argument; it's becomes
// 'it'\''s'.
std::string shell_word(const std::string& word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("@%+=:,./_-", c) != nullptr;
  });
  if (plain) return word;
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";  // ends the quotes, a quoted quote, and quotes again
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// The name less its extension, plus ending.
std::string made_name(const std::string& name, const char* ending) {
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  // The dot must belong to the last path component and not be its first character after a slash:
  // v1.2/clip and dir/.clip keep their whole names, while v1.2/clip.mp4 loses .mp4.
  const bool extension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return name.substr(0, extension ? dot : name.size()) + ending;
}

}  // namespace

std::string shell_line(const std::vector<std::string>& words) {
  std::string line;
  for (const auto& word : words) {
    // No quoted word is empty, so the line is empty only before the first one.
    if (!line.empty()) line += ' ';
    line += shell_word(word);
  }
  return line;
}

std::string ffmpeg_recipe(const std::string& name) {
  return shell_line({"ffmpeg", "-i", name, "-an", "-vf",
                     "scale=160:100:force_original_aspect_ratio=decrease:force_divisible_by=4",
                     "-c:v", "rawvideo", "-pix_fmt", "bgr24", made_name(name, "_rgb.avi")});
}

void hint_ffmpeg(std::ostream& err, const std::string& inname) {
  note(err, "ffmpeg makes a movie this tool reads:", ffmpeg_recipe(inname));
}

void hint_refusal(std::ostream& err, Failure why, const Stream& s, const Options& asked,
                  const std::vector<std::string>& args, const std::string& inname) {
  // Runs the checks again as if -large had been given, to learn whether it would help.
  Options large = asked;
  large.large = true;
  const std::optional<Failure> with_large = refusal(s, large);
  switch (why) {
    case Failure::size:
    case Failure::width:
      // An empty with_large differs from both values, so passing every check counts as lifted, and
      // so does a refusal for some other reason.
      if (!asked.large && with_large != Failure::size && with_large != Failure::width) {
        hint_option(err, args, "-large", "",
                    "-large takes pictures up to 4096x4096, uncompressed ones of any width");
      } else {
        hint_ffmpeg(err, inname);
      }
      break;
    case Failure::frames:
      note(err, "ffmpeg keeps the first 65535 frames:",
           shell_line({"ffmpeg", "-i", inname, "-frames:v", "65535", "-c", "copy",
                       made_name(inname, "_cut.avi")}));
      break;
    case Failure::compression:
    case Failure::bits:
    case Failure::depth:
    case Failure::no_movie:
      hint_ffmpeg(err, inname);
      break;
    default:
      break;
  }
}

void hint_option(std::ostream& err, const std::vector<std::string>& args, const char* option,
                 const std::string& replaces, const char* why) {
  std::vector<std::string> words;
  if (!args.empty()) words.push_back(args[0]);
  words.push_back(option);
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Dropping earlier uses of option keeps it from appearing twice: with -b replacing -a, "tool
    // -a x.avi" becomes "tool -b x.avi".
    if (args[i] != option && args[i] != replaces) words.push_back(args[i]);
  }
  note(err, std::string(why) + ":", shell_line(words));
}

void hint_stdin(std::ostream& err, const char* mode, const std::string& inname,
                const std::string& outname) {
  // The < stays outside shell_line, which would quote it and so stop it from redirecting.
  note(err, "- as the movie's name reads standard input, which", mode,
       "keeps for its second reading, a pipe too:",
       shell_line({"reelmint", mode, "-o", outname, "-"}), "<", shell_line({inname}));
}

void hint_reason(std::ostream& err, const std::string& name, int error) {
  note(err, name + ":", std::strerror(error));
}

}  // namespace reelmint
