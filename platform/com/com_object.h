#pragma once
// Reference counting and class factories for an in-process server, the part
// of ATL the server needs. Every live object and every class factory handed
// out holds the server's lock, so the host may unload the library only when
// nothing of it is in use.
#include <atomic>
#include <new>

#include "platform/com/com.h"

namespace lockvane::com {

// The server's lock count, changed with interlocked operations.
class ModuleLock {
 public:
  void lock() { m_count.fetch_add(1); }
  void unlock() { m_count.fetch_sub(1); }
  LONG count() const { return m_count.load(); }

 private:
  std::atomic<LONG> m_count{0};
};

// IUnknown for an object that answers IID_IUnknown and `InterfaceId` (the
// interface it derives from). It is deleted by its last Release.
template <typename Interface, const IID& InterfaceId>
class RefCounted : public Interface {
 public:
  explicit RefCounted(ModuleLock& serverLock) : m_serverLock(serverLock) { m_serverLock.lock(); }
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == InterfaceId) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return m_refs.fetch_add(1) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = m_refs.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~RefCounted() { m_serverLock.unlock(); }
  ModuleLock& serverLock() { return m_serverLock; }

 private:
  ModuleLock& m_serverLock;
  std::atomic<ULONG> m_refs{0};
};

// The class factory of `Object`, which is built from the server's lock.
template <typename Object>
class ClassFactory final : public RefCounted<IClassFactory, IID_IClassFactory> {
 public:
  using RefCounted::RefCounted;

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    Object* instance = new (std::nothrow) Object(serverLock());
    if (instance == nullptr) return E_OUTOFMEMORY;
    instance->AddRef();
    const HRESULT hr = instance->QueryInterface(riid, object);
    instance->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      serverLock().lock();
    else
      serverLock().unlock();
    return S_OK;
  }
};

// Hands out a new class factory of `Object` as `riid`.
template <typename Object>
HRESULT GetClassFactory(ModuleLock& serverLock, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  auto* factory = new (std::nothrow) ClassFactory<Object>(serverLock);
  if (factory == nullptr) return E_OUTOFMEMORY;
  factory->AddRef();
  const HRESULT hr = factory->QueryInterface(riid, object);
  factory->Release();
  return hr;
}

}  // namespace lockvane::com
