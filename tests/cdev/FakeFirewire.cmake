# The fake firewire kernel as a library, for the tests here, the benchmark
# of the firewire backend and its fuzz target (both build without the
# tests; the fuzz target gives it hostile answers, FakeKernelAnswers.h).
if(NOT TARGET vks_fake_firewire)
  set(vks_fake_dir ${CMAKE_CURRENT_LIST_DIR})
  add_library(vks_fake_firewire STATIC
    ${vks_fake_dir}/FakeEventQueue.cpp
    ${vks_fake_dir}/FakeEvents.cpp
    ${vks_fake_dir}/FakeFirewireKernel.cpp
    ${vks_fake_dir}/FakeIsoReceiveContext.cpp
    ${vks_fake_dir}/FakeIsoResources.cpp
    ${vks_fake_dir}/FakeKernelRequests.cpp
    ${vks_fake_dir}/FakeNodeRom.cpp
    ${vks_fake_dir}/FakeNodeStream.cpp)
  target_include_directories(vks_fake_firewire PUBLIC ${vks_fake_dir} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(vks_fake_firewire PUBLIC VKS_core vks4100sim Threads::Threads)
endif()
