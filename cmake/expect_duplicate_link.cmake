# Links the duplicate-task probe against the launcher archive twice: taken whole, as every
# program takes it, the link must fail on the duplicate; taken as a plain archive it links, which
# is why the programs take it whole. Lists arrive joined with "|".
string(REPLACE "|" ";" whole "${WHOLE}")
string(REPLACE "|" ";" libs "${LIBS}")
string(REPLACE "<LIBRARY>" "${ARCHIVE}" whole "${whole}")
string(REPLACE "LINKER:" "-Wl," whole "${whole}")
list(TRANSFORM libs PREPEND "-l")
get_filename_component(dir "${STAMP}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
set(link ${CXX} -static -static-libgcc -static-libstdc++ ${OBJECT})

execute_process(COMMAND ${link} ${whole} ${libs} -o "${dir}/duplicate_whole.exe"
                RESULT_VARIABLE whole_rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(whole_rc EQUAL 0 OR NOT out MATCHES "multiple definition of `winop_task")
  message(FATAL_ERROR "a task defined twice linked without a duplicate error: every program must "
                      "take korvel_core whole.\n${out}")
endif()

execute_process(COMMAND ${link} "${ARCHIVE}" ${libs} -o "${dir}/duplicate_plain.exe"
                RESULT_VARIABLE plain_rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT plain_rc EQUAL 0)
  message(FATAL_ERROR "the probe does not even link as a plain archive, so it shows nothing:\n${out}")
endif()
file(REMOVE "${dir}/duplicate_whole.exe" "${dir}/duplicate_plain.exe")
file(WRITE "${STAMP}" "ok\n")
