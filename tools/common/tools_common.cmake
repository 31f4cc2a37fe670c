# Included by every tool's CMakeLists.txt: the small library the tools share
# (their JSON line, checked writes, files renamed into place when complete),
# and a helper that makes a test under tests/tools depend on a tool.
if(NOT TARGET orisca_tool_common)
    find_package(Qt6 6.4 REQUIRED COMPONENTS Core)
    add_library(orisca_tool_common STATIC
        ${CMAKE_CURRENT_LIST_DIR}/tool_output.cpp ${CMAKE_CURRENT_LIST_DIR}/tool_output.h)
    set_target_properties(orisca_tool_common PROPERTIES AUTOMOC OFF)
    target_include_directories(orisca_tool_common PUBLIC ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(orisca_tool_common PUBLIC Qt6::Core)
endif()

# orisca_tool_test_links(<test stem> <tool target> [libraries...]): the test
# tests/tools/<stem>.cpp builds the tool with it and links the libraries.
# Test targets are made later (tests/), hence the deferred call.
function(orisca_tool_test_links stem tool)
    cmake_language(EVAL CODE "
        cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL orisca_tool_test_links_now ${stem} ${tool} ${ARGN})")
endfunction()
function(orisca_tool_test_links_now stem tool)
    if(TARGET tools_${stem})
        add_dependencies(tools_${stem} ${tool})
        if(ARGN)
            target_link_libraries(tools_${stem} PRIVATE ${ARGN})
        endif()
    endif()
endfunction()
