#pragma once

#include <memory>
#include <utility>

namespace tessivar {

// A slot that holds one value for each thread, destroyed when its thread ends.
//
// Not a `thread_local` object: a mingw-w64 build keeps thread_local variables in GCC's emulated
// TLS, and at a thread's end winpthreads runs emulated TLS's clean-up, which frees the variables'
// storage, before libstdc++'s, which runs their destructors: a thread_local std::string is then
// destroyed in freed memory, and frees a pointer read from a block the heap may have handed out
// again. Here the value lives on the heap, and the slot holds only its address.
class ThreadSlot {
public:
    // What a slot holds: destroyed through this base when the thread ends.
    struct Value {
        virtual ~Value() = default;
    };

    ThreadSlot();
    // The slot itself is never freed: it outlives every thread that may still use it.
    ~ThreadSlot() = default;
    ThreadSlot(const ThreadSlot&) = delete;
    ThreadSlot& operator=(const ThreadSlot&) = delete;

    // This thread's value, or nullptr before the thread has set one.
    Value* get() const;
    void set(std::unique_ptr<Value> value);

private:
    unsigned long key_ = 0;
};

// One T for each thread that asks for it, made at the thread's first ask.
template <typename T>
class PerThread {
public:
    T& get() {
        if (auto* mine = static_cast<Holder*>(slot_.get())) return mine->object;
        auto made = std::make_unique<Holder>();
        T& object = made->object;
        slot_.set(std::move(made));
        return object;
    }

private:
    struct Holder final : ThreadSlot::Value {
        T object{};
    };
    ThreadSlot slot_;
};

}  // namespace tessivar
