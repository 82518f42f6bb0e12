#include "engine/util/per_thread.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace tessivar {

namespace {

#ifdef _WIN32
void WINAPI destroy_value(void* value) {
#else
void destroy_value(void* value) {
#endif
    delete static_cast<ThreadSlot::Value*>(value);
}

}  // namespace

#ifdef _WIN32

ThreadSlot::ThreadSlot() {
    // Fiber-local storage: unlike a TLS index it calls back when the thread ends.
    const DWORD key = ::FlsAlloc(destroy_value);
    if (key == FLS_OUT_OF_INDEXES) throw std::runtime_error("no thread slot left");
    key_ = key;
}

ThreadSlot::Value* ThreadSlot::get() const {
    return static_cast<Value*>(::FlsGetValue(static_cast<DWORD>(key_)));
}

void ThreadSlot::set(std::unique_ptr<Value> value) {
    Value* previous = get();
    if (!::FlsSetValue(static_cast<DWORD>(key_), value.get()))
        throw std::runtime_error("thread slot not set");
    value.release();
    delete previous;
}

#else

ThreadSlot::ThreadSlot() {
    pthread_key_t key;
    if (::pthread_key_create(&key, destroy_value) != 0)
        throw std::runtime_error("no thread slot left");
    key_ = static_cast<unsigned long>(key);
}

ThreadSlot::Value* ThreadSlot::get() const {
    return static_cast<Value*>(::pthread_getspecific(static_cast<pthread_key_t>(key_)));
}

void ThreadSlot::set(std::unique_ptr<Value> value) {
    Value* previous = get();
    if (::pthread_setspecific(static_cast<pthread_key_t>(key_), value.get()) != 0)
        throw std::runtime_error("thread slot not set");
    value.release();
    delete previous;
}

#endif

}  // namespace tessivar
