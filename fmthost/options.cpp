/*
 * Turns the arguments after the program name into a ParsedCommandLine in one pass. Run sends each
 * argument to Operand or Option, which write into the shared result, and Finish then sorts the
 * collected operands into archives and patterns. The first failure is kept in result_.error, which
 * also ends the loop, and ok is set from that text being empty. An option bound to a command is
 * checked against the command seen so far, so it must come after the command word.
 */
#include "fmthost/options.h"

#include <initializer_list>
#include <string_view>

namespace fmthost {
namespace {

// The match is exact and case-sensitive; kNone tells Operand that the word is no command.
Command CommandNamed(std::string_view word) {
  if (word == "list" || word == "l")
    return Command::kList;
  if (word == "test" || word == "t")
    return Command::kTest;
  if (word == "extract" || word == "x")
    return Command::kExtract;
  return Command::kNone;
}

// Walks the arguments once. Each option is accepted only by the commands it means
// something to, so that a mistyped command line is refused instead of half obeyed.
class Parser {
 public:
  explicit Parser(std::span<const char* const> arguments) : arguments_(arguments) {}

  ParsedCommandLine Run() {
    bool options_ended = false;
    std::vector<std::string> operands;
    // index_ is a member because Value moves it forward when an option takes the next argument, so
    // the loop does not read that argument a second time.
    for (index_ = 0; index_ < arguments_.size() && result_.error.empty(); ++index_) {
      const std::string_view argument = arguments_[index_];
      // A lone "-" and an empty argument are shorter than two characters and so count as operands.
      if (options_ended || argument.size() < 2 || argument[0] != '-') {
        Operand(argument, &operands);
      } else if (argument == "--") {
        options_ended = true;
      } else {
        Option(argument);
      }
    }
    if (result_.error.empty())
      Finish(operands);
    result_.ok = result_.error.empty();
    return result_;
  }

 private:
  CommandLine& Line() { return result_.line; }

  void Fail(std::string message) {
    if (result_.error.empty())
      result_.error = std::move(message);
  }

  // The first operand names the command; the rest belong to it.
  void Operand(std::string_view argument, std::vector<std::string>* operands) {
    if (Line().command != Command::kNone) {
      operands->emplace_back(argument);
      return;
    }
    // Reached only while no command is set: "help list" asks for help, but in "list help" the
    // second word is an archive name. The command stays kNone here, so the next operand is still
    // read as a command and refused when it is not one.
    if (argument == "help") {
      Line().show_help = true;
      help_word_ = true;
      return;
    }
    Line().command = CommandNamed(argument);
    if (Line().command == Command::kNone)
      Fail("unknown command '" + std::string(argument) + "'");
  }

  // The value of an option: after '=' in "--name=value", glued to a short option
  // ("-CDIR"), or the next argument.
  bool Value(std::string_view argument, size_t name_length, std::string* value) {
    // With "--plugin=x" and name_length 8, the '=' at index 8 makes skip 1 and the value "x";
    // "-CDIR" with length 2 has skip 0 and gives "DIR". A long name that runs on without '=', such
    // as "--pluginx", is a different option and is refused.
    if (argument.size() > name_length) {
      const size_t skip = argument[name_length] == '=' ? 1 : 0;
      if (skip == 0 && argument.substr(0, 2) == "--") {
        Fail("unknown option '" + std::string(argument) + "'");
        return false;
      }
      *value = std::string(argument.substr(name_length + skip));
      return true;
    }
    // The next argument is taken whatever it looks like, even "--" or another option.
    if (index_ + 1 >= arguments_.size()) {
      Fail("option " + std::string(argument) + " needs a value");
      return false;
    }
    *value = arguments_[++index_];
    return true;
  }

  // Returns whether the current command is among commands, and records the failure itself when it
  // is not, so callers just skip their work.
  bool For(std::initializer_list<Command> commands, std::string_view option) {
    for (const Command command : commands) {
      if (Line().command == command)
        return true;
    }
    if (Line().command == Command::kNone)
      Fail("option " + std::string(option) + " belongs after a command");
    else
      Fail("option " + std::string(option) + " does not apply to " + CommandName(Line().command));
    return false;
  }

  void Option(std::string_view argument) {
    if (argument == "-h" || argument == "--help") {
      Line().show_help = true;
    } else if (argument == "-V" || argument == "--version") {
      Line().show_version = true;
    } else if (argument.starts_with("--plugin")) {
      // There is no For check here, so this option is accepted before the command too; 8 is the
      // length of "--plugin".
      Value(argument, 8, &Line().plugin_path);
    } else if (argument.starts_with("-C") || argument.starts_with("--directory")) {
      // The lengths of "-C" and "--directory"; cutting there keeps a glued value out of the
      // message For writes.
      const size_t length = argument.starts_with("-C") ? 2 : 11;
      if (For({Command::kExtract}, argument.substr(0, length)))
        Value(argument, length, &Line().directory);
    } else if (argument == "--flat") {
      if (For({Command::kExtract}, argument))
        Line().keep_paths = false;
    } else if (argument == "-f" || argument == "--force") {
      if (For({Command::kExtract}, argument))
        SetOverwrite(OverwriteMode::kAlways);
    } else if (argument == "--skip-existing") {
      if (For({Command::kExtract}, argument))
        SetOverwrite(OverwriteMode::kNever);
    } else if (argument == "-q" || argument == "--quiet") {
      if (For({Command::kTest, Command::kExtract}, argument))
        Line().quiet = true;
    } else {
      Fail("unknown option '" + std::string(argument) + "'");
    }
  }

  void SetOverwrite(OverwriteMode mode) {
    // Repeating the same choice is accepted; only a switch between the two non-default modes
    // fails.
    if (Line().overwrite != OverwriteMode::kAsk && Line().overwrite != mode)
      Fail("-f and --skip-existing exclude each other");
    else
      Line().overwrite = mode;
  }

  void Finish(const std::vector<std::string>& operands) {
    // "help CMD" and "CMD --help" ask for help alone; nothing else is needed then.
    if (help_word_ || Line().show_help || Line().show_version)
      return;
    if (Line().command == Command::kNone) {
      Fail("no command given");
      return;
    }
    if (operands.empty()) {
      Fail(std::string(CommandName(Line().command)) + " needs an archive");
      return;
    }
    Line().archive = operands.front();
    // list takes archives only, as gzip -l takes files; the others take one archive and
    // then patterns.
    if (Line().command == Command::kList) {
      Line().archives = operands;
    } else {
      // "extract a.gz x y" gives archives {a.gz} and patterns {x, y}.
      Line().archives = {operands.front()};
      Line().patterns.assign(operands.begin() + 1, operands.end());
    }
  }

  std::span<const char* const> arguments_;
  size_t index_ = 0;
  bool help_word_ = false;
  ParsedCommandLine result_;
};

}  // namespace

ParsedCommandLine ParseCommandLine(std::span<const char* const> arguments) {
  return Parser(arguments).Run();
}

const char* CommandName(Command command) {
  switch (command) {
    case Command::kList:
      return "list";
    case Command::kTest:
      return "test";
    case Command::kExtract:
      return "extract";
    case Command::kNone:
      break;
  }
  // Empty rather than null, so the result can always be made into a std::string.
  return "";
}

}  // namespace fmthost
