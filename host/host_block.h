// Ownership of host memory blocks: a block allocated through the host and
// released through it when the owner goes out of scope.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_kernel.h"
#include "host/sizes.h"

template <typename T>
class HostBlock {
public:
    HostBlock() = default;
    explicit HostBlock(T* block) : block_(block) {}
    HostBlock(const HostBlock&) = delete;
    HostBlock& operator=(const HostBlock&) = delete;
    HostBlock(HostBlock&& other) noexcept : block_(other.release()) {}
    HostBlock& operator=(HostBlock&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~HostBlock() { reset(); }

    // Allocates room for count elements; false (and empty) when the size
    // passes the ceiling of host sizes or the host refuses.
    [[nodiscard]] bool allocate(uint64_t count) {
        reset();
        const std::optional<uint32_t> bytes = checkedProduct(count, sizeof(T));
        if (!bytes) return false;
        block_ = static_cast<T*>(hostAlloc(*bytes));
        return block_ != nullptr;
    }

    T* get() const { return block_; }
    T& operator[](size_t i) const { return block_[i]; }
    explicit operator bool() const { return block_ != nullptr; }

    T* release() {
        T* b = block_;
        block_ = nullptr;
        return b;
    }
    void reset(T* block = nullptr) {
        if (block_) hostFree(block_);
        block_ = block;
    }

private:
    T* block_ = nullptr;
};
