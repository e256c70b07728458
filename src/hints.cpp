#include "hints.h"

#include <algorithm>
#include <cstring>

#include "console.h"

namespace reelmint {

namespace {

std::string shell_word(const std::string& word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("@%+=:,./_-", c) != nullptr;
  });
  if (plain) return word;
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string shell_line(const std::vector<std::string>& words) {
  std::string line;
  for (const auto& word : words) line += (line.empty() ? "" : " ") + shell_word(word);
  return line;
}

std::string ffmpeg_recipe(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  const bool extension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const std::string made = name.substr(0, extension ? dot : name.size()) + "_rgb.avi";
  return shell_line({"ffmpeg", "-i", name, "-an", "-vf",
                     "scale=160:100:force_original_aspect_ratio=decrease:force_divisible_by=4",
                     "-c:v", "rawvideo", "-pix_fmt", "bgr24", made});
}

void hint_ffmpeg(std::ostream& err, const std::string& inname) {
  note(err, "ffmpeg makes a movie this tool reads:", ffmpeg_recipe(inname));
}

void hint_option(std::ostream& err, const std::vector<std::string>& args, const char* option,
                 const std::string& replaces, const char* why) {
  std::vector<std::string> words;
  if (!args.empty()) words.push_back(args[0]);
  words.push_back(option);
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] != option && args[i] != replaces) words.push_back(args[i]);
  }
  note(err, std::string(why) + ":", shell_line(words));
}

void hint_reason(std::ostream& err, const std::string& name, int error) {
  note(err, name + ":", std::strerror(error));
}

}  // namespace reelmint
