// End-to-end check of the second Ctrl-C: fmthost extracting a large .gz gets two SIGINTs
// back to back while it writes, and must leave no partial output behind. Whether the
// plug-in stops at its next check (after the first) or the second ends fmthost at once
// depends on where the signals land; either way the output must be gone, and a forced
// exit must be by SIGINT, as a shell expects.
//
//   fmthost_interrupt_check FMTHOST WORK_DIR
//
// Exits 0 when the check holds, 1 with a message when it does not. POSIX only.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Large enough that the extraction is still writing when the signals come, small when
// compressed: zeros.
constexpr uint64_t kOutputSize = 1ULL << 30;
constexpr uint64_t kSizeBeforeSignals = 8ULL << 20;
constexpr auto kTimeout = std::chrono::seconds(120);

int Fail(const std::string& message) {
  std::fprintf(stderr, "interrupt_check: %s\n", message.c_str());
  return 1;
}

bool MakeArchive(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "wb1");
  if (file == nullptr)
    return false;
  const std::vector<char> zeros(1 << 20, 0);
  bool ok = true;
  for (uint64_t written = 0; ok && written < kOutputSize; written += zeros.size())
    ok = gzwrite(file, zeros.data(), static_cast<unsigned>(zeros.size())) > 0;
  return gzclose(file) == Z_OK && ok;
}

uint64_t SizeOf(const fs::path& path) {
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  return error ? 0 : static_cast<uint64_t>(size);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3)
    return Fail("usage: fmthost_interrupt_check FMTHOST WORK_DIR");
  const std::string fmthost = argv[1];
  const fs::path work = argv[2];
  std::error_code error;
  fs::remove_all(work, error);
  fs::create_directories(work / "out");
  // gzopen stores no name: the plug-in names the item after the archive, less ".gz".
  const fs::path archive = work / "big.bin.gz";
  const fs::path output = work / "out" / "big.bin";
  if (!MakeArchive(archive.string()))
    return Fail("cannot write " + archive.string());

  int out_pipe[2];
  if (::pipe(out_pipe) != 0)
    return Fail("pipe failed");
  const pid_t child = ::fork();
  if (child < 0)
    return Fail("fork failed");
  if (child == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    const std::string out_dir = (work / "out").string();
    const std::string archive_path = archive.string();
    ::execl(fmthost.c_str(), fmthost.c_str(), "extract", archive_path.c_str(), "-C",
            out_dir.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(out_pipe[1]);

  // The item line comes before the output is opened; then wait until data is landing.
  std::string printed;
  char buffer[256];
  while (printed.find('\n') == std::string::npos) {
    const ssize_t got = ::read(out_pipe[0], buffer, sizeof(buffer));
    if (got <= 0)
      break;
    printed.append(buffer, static_cast<size_t>(got));
  }
  const auto start = std::chrono::steady_clock::now();
  while (SizeOf(output) < kSizeBeforeSignals && std::chrono::steady_clock::now() - start < kTimeout)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  int status = 0;
  if (::waitpid(child, &status, WNOHANG) != 0)
    return Fail("fmthost ended before it was interrupted; printed: " + printed);

  ::kill(child, SIGINT);
  ::kill(child, SIGINT);

  pid_t ended = 0;
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() - start < kTimeout)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return Fail("fmthost did not end after two SIGINTs");
  }
  while (true) {
    const ssize_t got = ::read(out_pipe[0], buffer, sizeof(buffer));
    if (got <= 0)
      break;
    printed.append(buffer, static_cast<size_t>(got));
  }

  const bool forced = WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
  const bool cancelled = WIFEXITED(status) && WEXITSTATUS(status) == 130;
  const bool output_left = fs::exists(output);
  fs::remove_all(work, error);
  if (printed.find("extracting big.bin\n") != 0)
    return Fail("the item line is missing from standard output: '" + printed + "'");
  if (!forced && !cancelled)
    return Fail("fmthost ended with status " + std::to_string(status) +
                ", neither by SIGINT nor with 130");
  if (output_left)
    return Fail(std::string("the partial output was left behind after a ") +
                (forced ? "forced exit" : "cancel"));
  std::printf("interrupt_check: %s; no output left\n",
              forced ? "the second SIGINT ended fmthost" : "the plug-in stopped at its check");
  return 0;
}
