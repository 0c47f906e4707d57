#include "app/thread_start.h"

#include <thread>

void start_detached_thread(std::function<void()> work) {
    std::thread(std::move(work)).detach();
}
