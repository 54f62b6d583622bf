#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

/** Ends the whole test program, with a message, if it is still alive after the given time: a call
    into the plug-in that hangs cannot be stopped from outside, and CI's own limit is many minutes
    away. Disarmed when it goes out of scope. */
class Watchdog
{
public:
    Watchdog (std::string whatToWatch, std::chrono::seconds limit)
        : what (std::move (whatToWatch)),
          thread ([this, limit] {
              std::unique_lock<std::mutex> lock (mutex);
              if (! disarmed.wait_for (lock, limit, [this] { return done; }))
              {
                  std::fprintf (stderr, "watchdog: \"%s\" still running after %d s\n", what.c_str(), (int) limit.count());
                  std::fflush (stderr);
                  std::_Exit (124);
              }
          })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        disarmed.notify_one();
        thread.join();
    }

    Watchdog (const Watchdog&) = delete;
    Watchdog& operator= (const Watchdog&) = delete;

private:
    std::string what;
    std::mutex mutex;
    std::condition_variable disarmed;
    bool done = false;
    std::thread thread;
};
