/*
 * A com_ptr holds at most one counted reference to a COM object: copies add one with AddRef, moves
 * hand it over, and destruction, reset or put() give it back with Release. `as` and `try_as` reach
 * another interface through QueryInterface. `as` throws on failure through check_hresult, which
 * passes a negative code to throw_hresult so that it is raised as an hresult_error subclass.
 * check_pointer and check_bool do the same for calls that report failure as null or FALSE, through
 * throw_last_error.
 */
#pragma once
// The Windows Runtime projection subset: com_ptr and hresult_error.

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/com.hpp"

namespace winrt {

using hstring = std::wstring;

// When non-null, ptr_ is one reference this object owns. Every path that drops or replaces it goes
// through release().
template <class T>
class com_ptr {
 public:
  using type = T;
  com_ptr() noexcept = default;
  com_ptr(std::nullptr_t) noexcept {}
  com_ptr(const com_ptr& other) noexcept : ptr_(other.ptr_) { add_ref(); }
  com_ptr(com_ptr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  // Allowed only when U* converts implicitly to T*. The raw pointer is taken as it is, with no
  // QueryInterface, and this object adds its own reference.
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  com_ptr(const com_ptr<U>& other) noexcept : ptr_(other.get()) {
    add_ref();
  }
  ~com_ptr() { release(); }

  // copy_from compares the pointers first, so assigning a pointer to itself, or to a copy of the
  // same object, leaves the count untouched.
  com_ptr& operator=(const com_ptr& other) noexcept {
    copy_from(other.ptr_);
    return *this;
  }
  // The old reference is released before the other's is taken, and the source is left empty. A
  // self-move changes nothing.
  com_ptr& operator=(com_ptr&& other) noexcept {
    if (this != &other) {
      release();
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }
  com_ptr& operator=(std::nullptr_t) noexcept {
    release();
    return *this;
  }

  explicit operator bool() const noexcept { return ptr_ != nullptr; }
  T* operator->() const noexcept { return ptr_; }
  T& operator*() const noexcept { return *ptr_; }
  T* get() const noexcept { return ptr_; }

  // Address for an out parameter; the pointer must be empty.
  T** put() noexcept {
    // Any reference held now is released first, so the callee's write cannot leak it. Whatever the
    // callee stores becomes this object's reference.
    release();
    return &ptr_;
  }
  void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

  // No AddRef is made: the reference passed in must already belong to the caller, as the one
  // device_of returns does.
  void attach(T* value) noexcept {
    release();
    ptr_ = value;
  }
  // The caller now owns the reference and must Release it. This object is left empty.
  T* detach() noexcept { return std::exchange(ptr_, nullptr); }
  void copy_from(T* value) noexcept {
    if (ptr_ != value) {
      release();
      ptr_ = value;
      add_ref();
    }
  }
  // The reference is added before it is written out, so *value carries its own reference. An empty
  // pointer writes null.
  void copy_to(T** value) const noexcept {
    add_ref();
    *value = ptr_;
  }

  // QueryInterface that throws hresult_no_interface on failure.
  template <class To>
  com_ptr<To> as() const;
  // QueryInterface that answers an empty pointer on failure.
  template <class To>
  com_ptr<To> try_as() const noexcept {
    // An empty source gives an empty result without any call, and the QueryInterface code itself
    // is dropped.
    com_ptr<To> result;
    if (ptr_) ptr_->QueryInterface(__uuidof(To), result.put_void());
    return result;
  }

  friend void swap(com_ptr& a, com_ptr& b) noexcept { std::swap(a.ptr_, b.ptr_); }
  friend bool operator==(const com_ptr& a, const com_ptr& b) noexcept { return a.ptr_ == b.ptr_; }
  friend bool operator==(const com_ptr& a, std::nullptr_t) noexcept { return a.ptr_ == nullptr; }

 private:
  void add_ref() const noexcept {
    if (ptr_) ptr_->AddRef();
  }
  // The field is cleared before Release runs, so this object never points at an object it has
  // given up.
  void release() noexcept {
    if (T* p = std::exchange(ptr_, nullptr)) p->Release();
  }
  T* ptr_ = nullptr;
};

template <class T>
T* get_abi(const com_ptr<T>& p) noexcept {
  return p.get();
}

// Converts implicitly both ways, so an HRESULT passes wherever an hresult is expected, and `code <
// 0` compares the raw value.
struct hresult {
  HRESULT value{};
  constexpr hresult() = default;
  constexpr hresult(HRESULT v) : value(v) {}
  constexpr operator HRESULT() const { return value; }
};

// An error carrying an HRESULT and its message text.
class hresult_error {
 public:
  hresult_error() noexcept = default;
  explicit hresult_error(hresult code);
  hresult_error(hresult code, std::wstring message);
  virtual ~hresult_error() = default;

  hresult code() const noexcept { return code_; }
  std::wstring message() const { return message_; }
  // UTF-8 form of message(), for logging.
  std::string message_utf8() const;

 private:
  // A default-constructed error reports E_FAIL.
  hresult code_{E_FAIL};
  std::wstring message_;
};

// Each use declares an error type fixed to one code, with a constructor for the bare code and one
// that also takes message text.
#define PLATFORM_HRESULT_ERROR(name, hr)                                  \
  struct name : hresult_error {                                           \
    name() : hresult_error(hr) {}                                          \
    explicit name(std::wstring message) : hresult_error(hr, std::move(message)) {} \
  }
PLATFORM_HRESULT_ERROR(hresult_access_denied, E_ACCESSDENIED);
PLATFORM_HRESULT_ERROR(hresult_wrong_thread, platform_hr(0x8001010Eu));
PLATFORM_HRESULT_ERROR(hresult_not_implemented, E_NOTIMPL);
PLATFORM_HRESULT_ERROR(hresult_invalid_argument, E_INVALIDARG);
PLATFORM_HRESULT_ERROR(hresult_out_of_bounds, E_BOUNDS);
PLATFORM_HRESULT_ERROR(hresult_no_interface, E_NOINTERFACE);
PLATFORM_HRESULT_ERROR(hresult_class_not_available, platform_hr(0x80040111u));
PLATFORM_HRESULT_ERROR(hresult_changed_state, platform_hr(0x8000000Cu));
PLATFORM_HRESULT_ERROR(hresult_illegal_method_call, E_ILLEGAL_METHOD_CALL);
PLATFORM_HRESULT_ERROR(hresult_illegal_state_change, platform_hr(0x8000000Du));
PLATFORM_HRESULT_ERROR(hresult_illegal_delegate_assignment, platform_hr(0x80000018u));
PLATFORM_HRESULT_ERROR(hresult_canceled, platform_hr(0x800704C7u));
#undef PLATFORM_HRESULT_ERROR

// Throws the subclass that matches the code, like the projection does.
[[noreturn]] void throw_hresult(hresult code);
[[noreturn]] void throw_last_error();

// Any negative code is a failure and is thrown. Zero and positive success codes are handed back to
// the caller.
inline hresult check_hresult(hresult code) {
  if (code < 0) throw_hresult(code);
  return code;
}
// For calls that report failure as a null result and leave the reason in the thread's last error.
template <class T>
T check_pointer(T pointer) {
  if (!pointer) throw_last_error();
  return pointer;
}
// A zero BOOL is a failure, and the thread's last error is thrown.
inline void check_bool(BOOL result) {
  if (!result) throw_last_error();
}

template <class T>
template <class To>
com_ptr<To> com_ptr<T>::as() const {
  com_ptr<To> result;
  // An empty pointer is reported as E_POINTER, which check_hresult then throws.
  check_hresult(ptr_ ? ptr_->QueryInterface(__uuidof(To), result.put_void()) : E_POINTER);
  return result;
}

void init_apartment();
void uninit_apartment();

}  // namespace winrt
