#include "book/make_pool.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

struct MakePool {
    std::mutex lock;
    std::condition_variable work; // a run was handed over, or the end
    std::condition_variable idle; // the last task of a run returned
    std::function<void(int)> task;
    int count = 0;   // tasks of the current run
    int next = 0;    // the next index to take
    int running = 0; // tasks taken and not yet returned
    bool stopping = false;
    std::vector<std::thread> workers;
};

static MakePool* pool;

static void make_pool_worker() {
    std::unique_lock<std::mutex> guard(pool->lock);
    while (true) {
        while (!pool->stopping && pool->next >= pool->count) pool->work.wait(guard);
        if (pool->next >= pool->count) return; // stopping, and nothing left
        int index = pool->next++;
        pool->running++;
        // The run's task stays in place until make_pool_wait has seen every
        // task return, so it may be called without the lock.
        const std::function<void(int)>* task = &pool->task;
        guard.unlock();
        (*task)(index);
        guard.lock();
        pool->running--;
        if (pool->running == 0 && pool->next >= pool->count) pool->idle.notify_all();
    }
}

void make_pool_start(int workers) {
    pool = new MakePool();
    if (workers < 1) workers = 1;
    for (int i = 0; i < workers; i++) pool->workers.emplace_back(make_pool_worker);
}

int make_pool_workers() {
    return int(pool->workers.size());
}

void make_pool_run(int count, std::function<void(int)> task) {
    std::lock_guard<std::mutex> guard(pool->lock);
    pool->task = std::move(task);
    pool->count = count;
    pool->next = 0;
    pool->work.notify_all();
}

void make_pool_wait() {
    std::unique_lock<std::mutex> guard(pool->lock);
    while (pool->running > 0 || pool->next < pool->count) pool->idle.wait(guard);
    pool->task = nullptr;
    pool->count = 0;
    pool->next = 0;
}

void make_pool_stop() {
    if (pool == nullptr) return;
    {
        std::lock_guard<std::mutex> guard(pool->lock);
        pool->stopping = true;
        pool->work.notify_all();
    }
    for (std::thread& worker : pool->workers) worker.join();
    delete pool;
    pool = nullptr;
}
