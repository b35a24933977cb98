# Fault sweeps of the commands on the hotel test bed: every sampled database command of an
# operation fails once (a server error) or drops the connection. Label sweep: the sanitizer pass,
# which reruns label lib, leaves them out.
corvel_add_testbed_test(NAME libhostel_sweep_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sweep_test.cpp ${CMAKE_CURRENT_LIST_DIR}/fault_sweep_test.cpp
  LIBS corvel::libhostel corvel::platform
  LABELS sweep
  TIMEOUT 300)
