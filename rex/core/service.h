#pragma once
// The runtime hands each platform family its state through one slot per type; only the
// runtime (or a test fixture) sets them.
namespace rex {
template <typename T>
T*& ServiceSlot() {
  static T* instance = nullptr;
  return instance;
}
template <typename T>
T* GetService() {
  return ServiceSlot<T>();
}
template <typename T>
void SetService(T* instance) {
  ServiceSlot<T>() = instance;
}
}  // namespace rex
