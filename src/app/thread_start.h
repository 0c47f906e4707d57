// Starting the threads that pools and lanes run their work on.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

// Runs work on a new thread of its own that nobody joins: the process may end
// while it runs. Throws std::system_error when no thread can be made.
using ThreadStarter = std::function<void(std::function<void()> work)>;

// The starter every pool and lane uses unless a test hands in another.
void start_detached_thread(std::function<void()> work);

// Runs the queued tasks in order until the queue is empty, the lock released
// while each runs (tasks may queue more).
void run_queued(std::deque<std::function<void()>>& queue, std::unique_lock<std::mutex>& lock);
