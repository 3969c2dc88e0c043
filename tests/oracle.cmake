# The form as the tests expect it: form.tsv, compiled in, for the suites and the bench (tst_atspi.py
# and windows/test read it as it stands).
set(table ${CMAKE_CURRENT_LIST_DIR})
add_library(oracle STATIC ${table}/oracle.cpp ${table}/oracle.h)
target_include_directories(oracle PUBLIC ${table})
target_link_libraries(oracle PUBLIC Qt6::Core)
qt_add_resources(oracle form PREFIX / BASE ${table} FILES ${table}/form.tsv)
