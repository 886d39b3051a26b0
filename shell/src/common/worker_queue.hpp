#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace shell {

// One worker thread running tasks in the order they were queued. Its state is shared with the
// thread, so the queue may go from inside one of its own tasks: the thread then ends by itself.
class WorkerQueue {
public:
    WorkerQueue() : m_state(std::make_shared<State>()) {
        m_thread = std::thread([state = m_state] { state->run(); });
    }
    ~WorkerQueue() {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->stopping = true;
        }
        m_state->wake.notify_all();
        if (m_thread.get_id() == std::this_thread::get_id()) m_thread.detach();
        else m_thread.join();
    }
    WorkerQueue(const WorkerQueue&) = delete;
    WorkerQueue& operator=(const WorkerQueue&) = delete;

    void push(std::function<void()> task) {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->tasks.push_back(std::move(task));
        }
        m_state->wake.notify_one();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> tasks;
        bool stopping = false;

        void run() {
            std::unique_lock lock(mutex);
            for (;;) {
                wake.wait(lock, [this] { return stopping || !tasks.empty(); });
                if (stopping) return;
                auto task = std::move(tasks.front());
                tasks.pop_front();
                lock.unlock();
                task();
                task = nullptr;
                lock.lock();
            }
        }
    };

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace shell
