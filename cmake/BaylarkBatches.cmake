# bl_compile_in_batches(<target>...): with BL_UNITY on, the targets' sources compile in batches of
# eight, so a whole build parses each header once per batch instead of once per source. A batch
# also hides a source that uses what only a batch-mate includes; a user's build (BL_UNITY off, the
# default) compiles each source on its own, and so does the test command's plain run.
option(BL_UNITY "Compile the libraries' sources in batches" OFF)

function(bl_compile_in_batches)
  if(BL_UNITY)
    set_target_properties(${ARGN} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()
