# System DLLs that are not among Windows' KnownDLLs are looked for beside the program first when
# the loader resolves the imports of an executable, before the program's first line runs. Anyone
# who can put a file beside a program that runs elevated (a download folder, a shared folder)
# could choose the code these imports load. Linking them as delay-loaded imports moves the loading
# to their first call, after hardenProcess() has limited the search to the system folder.
#
# GNU ld offers no delay-load switch and the load-configuration field that would limit the
# loader's search (DependentLoadFlags) is not written by it either; dlltool makes delay-import
# libraries, and mingw-w64's runtime brings the helper that resolves them.
#
# The libraries are linked whole, at the front of every link: the normal import libraries that
# Qt's static link interface names later find their symbols already defined and add nothing.
function(suite_delay_load_system_libraries)
    set(dlls version uxtheme dwmapi winmm iphlpapi netapi32 userenv wtsapi32 crypt32)
    set(folder ${CMAKE_BINARY_DIR}/delayload)
    file(MAKE_DIRECTORY ${folder})
    set(options)
    foreach(dll IN LISTS dlls)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${dll}.a
                        OUTPUT_VARIABLE import OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT EXISTS "${import}")
            message(FATAL_ERROR "no import library for ${dll}")
        endif()
        execute_process(COMMAND ${CMAKE_DLLTOOL} -I ${import}
                        OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
        execute_process(COMMAND ${CMAKE_NM} ${import} OUTPUT_VARIABLE symbols RESULT_VARIABLE failedToo)
        if(failed OR failedToo OR name STREQUAL "")
            message(FATAL_ERROR "could not read the import library ${import}")
        endif()
        # Only functions: an import that is data has no code symbol beside its pointer, and a
        # delay-loaded pointer to data would point at a thunk.
        string(REGEX MATCHALL "[0-9a-f]+ I __imp_[A-Za-z0-9_@]+" pointers "${symbols}")
        string(REGEX MATCHALL "[0-9a-f]+ T [A-Za-z0-9_@]+" functions "${symbols}")
        set(codeNames)
        foreach(entry IN LISTS functions)
            string(REGEX REPLACE "^[0-9a-f]+ T " "" entry "${entry}")
            list(APPEND codeNames ${entry})
        endforeach()
        set(definition "LIBRARY ${name}\nEXPORTS\n")
        foreach(entry IN LISTS pointers)
            string(REGEX REPLACE "^[0-9a-f]+ I __imp_" "" entry "${entry}")
            if(entry IN_LIST codeNames)
                string(APPEND definition "${entry}\n")
            endif()
        endforeach()
        file(WRITE ${folder}/${dll}.def "${definition}")
        execute_process(COMMAND ${CMAKE_DLLTOOL} -d ${folder}/${dll}.def -y ${folder}/lib${dll}-delay.a
                        RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "dlltool could not make the delay-import library for ${dll}")
        endif()
        list(APPEND options ${folder}/lib${dll}-delay.a)
    endforeach()
    add_link_options(-Wl,--whole-archive ${options} -Wl,--no-whole-archive)
endfunction()
