# velmar_embed(OUT_VAR symbol file [symbol file ...]): turns files into C++ sources that
# define `extern const std::string_view velmar::embedded::<symbol>` holding the bytes.
function(velmar_embed out_var)
  set(sources ${${out_var}})
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args symbol file)
    set(input ${PROJECT_SOURCE_DIR}/${file})
    if(IS_ABSOLUTE ${file})
      set(input ${file})
    endif()
    set(output ${CMAKE_BINARY_DIR}/embedded/${symbol}.cpp)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
              -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
      DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
      VERBATIM)
    list(APPEND sources ${output})
  endwhile()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
