# The simulator's scanner model as a library of its own, free of sockets and
# threads of the operating system: registers, configuration ROM, the driver's
# requests, bus resources, frames and the stream sessions. The simulator
# program serves it on sockets; the Windows tests' fake bus driver hosts it
# in-process.
if(NOT TARGET vks4100sim_model)
  set(vks_sim_dir ${CMAKE_CURRENT_LIST_DIR})
  add_library(vks4100sim_model STATIC
    ${vks_sim_dir}/BusResources.cpp
    ${vks_sim_dir}/CmmOutput.cpp
    ${vks_sim_dir}/ConfigRom.cpp
    ${vks_sim_dir}/FrameSource.cpp
    ${vks_sim_dir}/ScannerRegisters.cpp
    ${vks_sim_dir}/ScannerSettings.cpp
    ${vks_sim_dir}/SimDriver.cpp
    ${vks_sim_dir}/SimScanner.cpp
    ${vks_sim_dir}/StreamModel.cpp
    ${vks_sim_dir}/StreamSession.cpp)
  # Client processes are watched where the system can tell them apart.
  if(WIN32)
    target_sources(vks4100sim_model PRIVATE ${vks_sim_dir}/ClientProcessUnwatched.cpp)
  else()
    target_sources(vks4100sim_model PRIVATE ${vks_sim_dir}/ClientProcess.cpp)
  endif()
  target_include_directories(vks4100sim_model PUBLIC ${vks_sim_dir})
  target_link_libraries(vks4100sim_model PUBLIC Threads::Threads)
endif()
