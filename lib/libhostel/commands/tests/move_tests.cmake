# The move command end to end on the hotel test bed: room and guest moves with their nested
# commands, and the check-ins that hand a guest over to a nested move.
corvel_add_testbed_test(NAME libhostel_move_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/move_test.cpp
  LIBS corvel::libhostel)
