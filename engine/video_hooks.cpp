/*
 * Loads video-hook modules as shared objects and runs them on pictures. Add splits its text into a
 * module file and arguments, loads the module through a process-wide cache, and resolves Process,
 * Release and Configure by name. It then calls Configure with the module's folder as the current
 * directory and stores a hook only once every step has succeeded. Process hands the same picture
 * to each stored hook in the order they were added. ReleaseAll, which the destructor also calls,
 * calls each Release and empties the list; the modules themselves are never unloaded.
 */
#include "engine/video_hooks.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <map>
#include <mutex>

#include "engine/ffmpeg_exception.h"
#include "media/loader.h"

namespace tovi {

namespace {

constexpr int MaxHookArgs = 254;

// Modules are loaded once per process and stay loaded.
void* LoadModule(const std::string& AFileName) {
  // One cache serves every hook list in the process, and the mutex guards it. Entries are keyed by
  // the exact file name string.
  static std::mutex lock;
  static std::map<std::string, void*> modules;
  std::lock_guard lk(lock);
  if (auto it = modules.find(AFileName); it != modules.end()) return it->second;
  // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here rather than at
  // the first call. RTLD_LOCAL keeps the module's symbols from binding those of modules loaded
  // later.
  void* handle = dlopen(AFileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = dlerror();
    ff.av_log(nullptr, AV_LOG_ERROR, "%s\n", error ? error : "dlopen failed");
    return nullptr;
  }
  // Only successful loads are cached, so a later Add of the same file tries dlopen again.
  modules.emplace(AFileName, handle);
  return handle;
}

std::vector<std::string> SplitArguments(const std::string& AValue) {
  // With a "|" anywhere, only "|" separates: "a.so|x y|z" gives a.so, "x y", z. Otherwise spaces
  // do: "a.so x  y" gives a.so, x, y. Runs of separators yield no empty arguments.
  const char* separators = AValue.find('|') != std::string::npos ? "|" : " ";
  std::vector<std::string> args;
  std::string::size_type pos = 0;
  // At most 254 entries, the module name included, are kept; any text after them is ignored.
  while (args.size() < MaxHookArgs) {
    pos = AValue.find_first_not_of(separators, pos);
    if (pos == std::string::npos) break;
    const auto end = AValue.find_first_of(separators, pos);
    args.push_back(AValue.substr(pos, end == std::string::npos ? end : end - pos));
    pos = end;
  }
  return args;
}

// The module's folder is the current directory while it is configured, so that it can open
// files beside it.
class TFolderScope {
 public:
  explicit TFolderScope(const std::string& AModule) {
    const auto slash = AModule.find_last_of('/');
    // A bare file name leaves the current directory unchanged.
    if (slash == std::string::npos) return;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return;
    // "/x.so" gives the folder "/"; "hooks/x.so" gives "hooks", relative to the current directory.
    const std::string folder = slash == 0 ? "/" : AModule.substr(0, slash);
    // FSaved is set only when chdir succeeded, so the destructor changes back only in that case.
    if (chdir(folder.c_str()) == 0) FSaved = cwd;
  }
  ~TFolderScope() {
    // Nothing sensible is left to do when the old folder has gone meanwhile.
    if (!FSaved.empty() && chdir(FSaved.c_str()) != 0) return;
  }

 private:
  std::string FSaved;
};

}  // namespace

void TVideoHookList::Add(const std::string& AValue) {
  const auto fail = [&] { throw FFmpegException("Failed to add video hook function: " + AValue); };
  std::vector<std::string> args = SplitArguments(AValue);
  if (args.empty()) fail();
  const std::string& module = args[0];
  // The scope lasts to the end of Add, so it covers loading and Configure, and it is undone even
  // when fail() throws.
  TFolderScope folder(module);
  void* handle = LoadModule(module);
  if (!handle) fail();
  THook hook;
  hook.Process = reinterpret_cast<TVHookProcess>(dlsym(handle, "Process"));
  // Release may be absent; Process is required.
  hook.Release = reinterpret_cast<TVHookRelease>(dlsym(handle, "Release"));
  const auto configure = reinterpret_cast<TVHookConfigure>(dlsym(handle, "Configure"));
  if (!hook.Process) {
    ff.av_log(nullptr, AV_LOG_ERROR, "Failed to find Process entrypoint in %s\n", module.c_str());
    fail();
  }
  // A module without Configure is accepted only when no arguments follow its name.
  if (!configure && args.size() > 1) {
    ff.av_log(nullptr, AV_LOG_ERROR, "Failed to find Configure entrypoint in %s\n", module.c_str());
    fail();
  }
  if (configure) {
    std::vector<char*> argv;
    // argv[0] is the module name as given, followed by the arguments and a terminating null. The
    // pointers point into args, which stays unchanged for the call.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Configure stores its context through &hook.Context. On a nonzero result the hook is not
    // stored, so its Release is never called.
    if (configure(&hook.Context, int(args.size()), argv.data()) != 0) {
      ff.av_log(nullptr, AV_LOG_ERROR, "Failed to Configure %s\n", module.c_str());
      fail();
    }
  }
  // Hooks run in the order they were added.
  FItems.push_back(hook);
}

void TVideoHookList::Process(TVHookPicture& APicture, int APixFmt, int AWidth, int AHeight,
                             std::int64_t APTS) const {
  // Every hook receives the same picture in turn, so a change one hook makes is seen by the next.
  for (const THook& h : FItems) h.Process(h.Context, &APicture, APixFmt, AWidth, AHeight, APTS);
}

void TVideoHookList::ReleaseAll() {
  for (const THook& h : FItems)
    if (h.Release) h.Release(h.Context);
  // After clear a second call, such as the destructor's, releases nothing.
  FItems.clear();
}

}  // namespace tovi
