# Lists the WSQ reference set's cases for `target` when the build is
# configured: a set that is gone at run time then shows each of its cases as
# skipped, not as none.
function(pyrana_wsq_reference_cases target)
  set(reference ${PROJECT_SOURCE_DIR}/../shared/data/wsq-reference)
  file(GLOB cases RELATIVE ${reference}/wsq CONFIGURE_DEPENDS
       ${reference}/wsq/0.75/*.wsq ${reference}/wsq/2.25/*.wsq ${reference}/wsq/nonstandard-taps/*.wsq)
  list(SORT cases)
  list(TRANSFORM cases REPLACE "\\.wsq$" "")
  list(JOIN cases "," cases)
  target_compile_definitions(${target} PRIVATE PYRANA_SHARED_DATA="${PROJECT_SOURCE_DIR}/../shared/data"
                                               PYRANA_WSQ_REFERENCE_CASES="${cases}")
endfunction()
