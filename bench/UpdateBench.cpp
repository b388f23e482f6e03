// Self-update figures: hashing a bundle's manifest, and "Update Now" to the new instance holding the lock for a
// 10 MB package served from 127.0.0.1 (download, unpack, verify, swap, spawn; the old side lets go 0.5 s later).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "app/SingleInstanceLock.h"
#include "platform/Services.h"
#include "platform/selfupdate/helper/BundleManifest.h"
#include "platform/selfupdate/HelperHttpClient.h"
#include "platform/selfupdate/LinuxBundleInstaller.h"
#include "platform/posix/LinuxMainBundle.h"
#include "update/UpdateChecker.h"
#include "update/UpdateInstaller.h"

// Times the hashing of a bundle's manifest and a complete self-update, up to the moment another
// process holds the single-instance lock. The update benchmark creates a signing key, builds,
// signs and zips a 1.1 package and spawns a local server for it. Each round then lays out a fresh
// 1.0 bundle, takes the lock as the old instance and starts the installer. BenchScheduler runs the
// posted tasks on the benchmark's thread while it polls for the new holder. The spawned server
// inherits the environment declared here.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace pavlune;
using Clock = std::chrono::steady_clock;

int sh(const std::string& command) {
    const int status = std::system(command.c_str());
    // Gives the command's exit code, or -1 when the shell did not end normally, for example
    // through a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void writeFile(const fs::path& path, const std::string& bytes, fs::perms mode = fs::perms(0644)) {
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the bytes are written out
    // before the mode is set. Setting the mode explicitly makes it independent of the umask.
    std::ofstream(path, std::ios::binary) << bytes;
    fs::permissions(path, mode);
}

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    // Fills whole groups of eight bytes; a remainder stays zero. For 20 bytes, 0 to 15 are random
    // and the last four are not. The same seed gives the same bytes on each run.
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t value = random();
        std::memcpy(bytes.data() + i, &value, 8);
    }
    return bytes;
}

// A bundle like an installed one: the program, Info.json, the desktop file and icons, folders 0755.
void makeBundle(const fs::path& bundle, const std::string& version, std::size_t programBytes, unsigned seed) {
    writeFile(bundle / "bin/pavlune", randomBytes(programBytes, seed), fs::perms(0755));
    // The raw string ends with an opening quote, so version 1.1 yields
    // "CFBundleShortVersionString": "1.1" and the closing brace.
    writeFile(bundle / "Info.json", R"({"CFBundleIdentifier": "io.pavlune.Pavlune", "CFBundleShortVersionString": ")" +
                                        version + "\"}\n");
    writeFile(bundle / "share/applications/io.pavlune.Pavlune.desktop", "[Desktop Entry]\nName=Pavlune\n");
    for (int i = 0; i < 3; ++i) {
        writeFile(bundle / ("share/icons/hicolor/scalable/status/icon" + std::to_string(i) + ".svg"), "<svg/>");
    }
    // create_directories follows the umask, so the folder modes are set afterwards. The iterator
    // does not visit the bundle folder itself, which is why it gets its own call.
    for (const auto& entry : fs::recursive_directory_iterator(bundle)) {
        if (entry.is_directory()) fs::permissions(entry.path(), fs::perms(0755));
    }
    fs::permissions(bundle, fs::perms(0755));
}

// Manifest hashing of a 64 MiB bundle, read from the page cache: the SHA-256 throughput verification relies on.
void BM_ManifestOfBundle(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("pavlune-manifest-bench-" + std::to_string(::getpid()));
    makeBundle(root / "Pavlune.app", "1.1", std::size_t{64} << 20, 1);
    std::size_t bytes = 0;
    // Adds up every regular file, the small ones included, as the byte count behind the reported
    // throughput.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) bytes += entry.file_size();
    }
    for (auto _ : state) {
        auto manifest = platform::selfupdate::helper::BundleManifest::describe((root / "Pavlune.app").string());
        if (!manifest) state.SkipWithError(manifest.error.c_str());
        benchmark::DoNotOptimize(manifest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    fs::remove_all(root);
}
BENCHMARK(BM_ManifestOfBundle)->Unit(benchmark::kMillisecond);

// A main queue drained by the benchmark; tasks may come from any thread, some after a delay.
class BenchScheduler : public platform::Scheduler {
public:
    void post(platform::Task task) override { postAfter(0, std::move(task)); }
    void postAfter(double seconds, platform::Task task) override {
        // Background threads post here too, so the queue is only touched under the mutex.
        std::lock_guard lock(mutex_);
        tasks_.push_back({Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)),
                          std::move(task)});
        wake_.notify_all();
    }
    std::shared_ptr<platform::TimerHandle> repeatingTimer(double, platform::Task) override { return nullptr; }
    // Runs at once on a thread of its own; the delay is ignored. Results get back to the
    // benchmark's thread through post.
    void background(platform::Qos, platform::Task task, double) override { std::thread(std::move(task)).detach(); }
    std::shared_ptr<platform::SerialQueue> makeSerialQueue(const std::string&, platform::Qos) override { return nullptr; }
    double now() const override { return 0; }

    // Runs due tasks until `done` holds, checking it every millisecond.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (!done()) {
            // The deadline is checked between tasks, so one long task can overrun it.
            if (Clock::now() > deadline) return false;
            platform::Task task;
            {
                std::unique_lock lock(mutex_);
                // Waits at most a millisecond and releases the mutex meanwhile, so other threads
                // can post. An early wake does no harm, since the loop checks everything again.
                wake_.wait_for(lock, std::chrono::milliseconds(1));
                // The queue is in posting order, not by due time, so the first due task is
                // searched for. A task due in 0.5 s does not hold up one posted after it that is
                // due now.
                for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
                    if (it->first <= Clock::now()) {
                        task = std::move(it->second);
                        tasks_.erase(it);
                        // Erasing invalidates the iterator, so the search has to stop here; the
                        // next pass takes the next task.
                        break;
                    }
                }
            }
            // Runs without the mutex, because a task may post again and the mutex is not
            // recursive.
            if (task) task();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<Clock::time_point, platform::Task>> tasks_;
};

// The real program in the bundle (PAVLUNE_BINARY): started with the relaunch argument it takes the lock first.
void BM_UpdateNowToNewInstanceHoldingTheLock(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("pavlune-update-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "serve");
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all);
    // With -W the secret key has no password, so the signing below never waits for input.
    if (sh("cd '" + root.string() + "' && minisign -G -W -p release.pub -s release.key >/dev/null") != 0) {
        state.SkipWithError("minisign -G failed");
        return;
    }
    std::string publicKey;
    {
        std::ifstream in(root / "release.pub");
        // The first line of the key file is a comment; the second read replaces it with the key
        // itself.
        std::getline(in, publicKey);
        std::getline(in, publicKey);
    }
    // The 1.1 package: the real program plus incompressible padding up to 10 MB, signed and zipped.
    const fs::path stage = root / "stage";
    const fs::path next = stage / "Pavlune.app";
    // The program is only an empty placeholder here, so that its folder exists; the real one is
    // copied over it next.
    makeBundle(next, "1.1", 0, 2);
    fs::copy_file(PAVLUNE_BINARY, next / "bin/pavlune", fs::copy_options::overwrite_existing);
    sh("strip '" + (next / "bin/pavlune").string() + "'");
    fs::permissions(next / "bin/pavlune", fs::perms(0755));
    const auto programSize = fs::file_size(next / "bin/pavlune");
    // A trial zip of the stripped program alone tells how much room it takes in the package.
    sh("cd '" + stage.string() + "' && python3 -c \"import zipfile,sys; z=zipfile.ZipFile('p.zip','w',zipfile.ZIP_DEFLATED); "
       "z.writestr('x', open('Pavlune.app/bin/pavlune','rb').read()); z.close()\"");
    const auto programZipped = fs::file_size(stage / "p.zip");
    fs::remove(stage / "p.zip");
    // Padding sized so that the package is about 10 MB.
    const std::size_t target = 10'000'000;
    // Random padding does not compress, so it adds about its own size: a program of 4,000,000
    // zipped bytes gets 6,000,000 of padding. The test keeps the unsigned subtraction from
    // wrapping when the program alone exceeds the target.
    const std::size_t padding = programZipped < target ? target - programZipped : 0;
    writeFile(next / "share/pavlune/padding", randomBytes(padding, 3));
    // This folder was created after makeBundle had set its modes, so it needs its own call.
    fs::permissions(next / "share/pavlune", fs::perms(0755));
    fs::create_directories(next / "Signature");
    fs::permissions(next / "Signature", fs::perms(0755));
    // The program, padding and modes must be final by now, as a later change would not match the
    // manifest. The signature is made over this file, and the zip comes last so that it contains
    // both.
    writeFile(next / "Signature/manifest", *platform::selfupdate::helper::BundleManifest::describe(next.string()).value);
    sh("cd '" + root.string() + "' && minisign -S -s release.key -m stage/Pavlune.app/Signature/manifest -t 'Pavlune 1.1' >/dev/null");
    fs::permissions(next / "Signature/manifest.minisig", fs::perms(0644));
    // Zips from inside the stage folder, so the names in the package start with Pavlune.app.
    // Folders get entries of their own.
    sh("cd '" + stage.string() + "' && python3 -c \"import os,zipfile; z=zipfile.ZipFile('../serve/Pavlune-1.1.zip','w',zipfile.ZIP_DEFLATED)\n"
       "for d,ds,fs in os.walk('Pavlune.app'):\n    z.write(d)\n    [z.write(os.path.join(d,f)) for f in fs]\nz.close()\"");
    const auto packageSize = fs::file_size(root / "serve/Pavlune-1.1.zip");

    // The release service.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The server's output goes into the pipe, and the child closes the reading end it has no use
    // for.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::string serveDir = (root / "serve").string();
    const char* serverArgs[] = {"python3", PAVLUNE_RELEASE_SERVER, serveDir.c_str(), nullptr};
    pid_t server = 0;
    posix_spawnp(&server, "python3", &actions, nullptr, const_cast<char**>(serverArgs), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    char line[64] = {};
    // Blocks until the server has written something, which is how the benchmark learns the port.
    ssize_t got = ::read(pipeEnds[0], line, sizeof line - 1);
    const std::string portLine(line, got > 0 ? static_cast<std::size_t>(got) : 0);
    // Skips a prefix of five characters and stops at the newline: with the newline at index 9,
    // characters 5 to 8 are a four-digit port.
    const std::string url = "http://127.0.0.1:" + portLine.substr(5, portLine.find('\n') - 5) + "/Pavlune-1.1.zip";
    // Read and drop the server's request lines so that it never blocks on a full pipe.
    std::thread drain([fd = pipeEnds[0]] {
        char buffer[512];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
        ::close(fd);
    });

    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    // The same folder as XDG_RUNTIME_DIR above, which the new instance inherits, so both sides
    // meet at one lock.
    const std::string lockFolder = (root / "run").string();

    for (auto _ : state) {
        state.PauseTiming();
        const fs::path apps = root / "apps";
        // The previous round left an updated bundle here; each round has to start from 1.0 again.
        fs::remove_all(apps);
        makeBundle(apps / "Pavlune.app", "1.0", 1 << 20, 4);
        auto scheduler = std::make_shared<BenchScheduler>();
        platform::Services services;
        services.scheduler = scheduler;
        // The helper beside the program, as the application runs it.
        const std::string helper = (fs::path(PAVLUNE_BINARY).parent_path() / "pavlune-update-helper").string();
        services.http = std::make_shared<platform::selfupdate::HelperHttpClient>(scheduler, helper, "Pavlune/1.0 (Linux)");
        // Gets the public half of the key that signed the package.
        services.bundleInstaller = std::make_shared<platform::selfupdate::LinuxBundleInstaller>(publicKey, helper);
        services.mainBundle = std::make_shared<platform::posix::LinuxMainBundle>(apps / "Pavlune.app/bin/pavlune");
        platform::installServices(services);
        UpdateChecker::resetShared({"bench", "http://127.0.0.1:1", 60.0});
        // This process plays the old instance, so it must hold the lock before the update starts.
        auto lock = SingleInstanceLock::acquire(lockFolder);
        UpdateInstaller::Options options;
        options.onReadyToTerminate = [&lock] { lock.lock.reset(); };  // the old instance ends
        state.ResumeTiming();

        const auto start = Clock::now();
        // The result stays in a local until the round ends, so it lives through the whole of
        // runUntil.
        auto installation = UpdateInstaller::start(url, "1.1", UpdateChecker::shared().weak_from_this(), options);
        pid_t holder = 0;
        const bool held = scheduler->runUntil(
            [&] {
                auto pid = SingleInstanceLock::holder(lockFolder);
                // No holder, or this process as the holder, means the old side has not been
                // replaced yet; only another process number ends the wait.
                if (!pid || *pid == ::getpid()) return false;
                holder = *pid;
                return true;
            },
            std::chrono::seconds(60));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // This is the time that gets reported. It can include about a millisecond of polling after
        // the lock was taken.
        state.SetIterationTime(seconds);

        state.PauseTiming();
        if (!held) state.SkipWithError("the new instance never took the lock");
        // The holder stays 0 after a timeout, and kill with 0 would signal this process's whole
        // group.
        if (holder > 0) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
        platform::installServices({});
        UpdateChecker::resetShared();
        ::unlink((root / "run/pavlune.lock").c_str());
        state.ResumeTiming();
        if (!held) break;
    }
    state.counters["package_MB"] = static_cast<double>(packageSize) / 1e6;
    state.counters["program_MB"] = static_cast<double>(programSize) / 1e6;
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    // The reader ends when the pipe's last writing end closes. This process closed its copy
    // earlier, so the server has to be stopped before the join or it would wait forever.
    drain.join();
    fs::remove_all(root);
}
// Manual time reports only the span passed to SetIterationTime. The fixed count keeps the run
// short, as each round downloads and unpacks a whole package.
BENCHMARK(BM_UpdateNowToNewInstanceHoldingTheLock)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
