# cmake -DSRC=<db source> -DDST=<build>/db -P CopyScripts.cmake
# Makes DST's NNNN_*.sql exactly the source's set (a script removed from the source must not
# linger beside the programs and be applied to new databases).
file(GLOB src_scripts ${SRC}/*.sql)
file(GLOB old_scripts ${DST}/*.sql)
file(MAKE_DIRECTORY ${DST})
foreach(old ${old_scripts})
    get_filename_component(name ${old} NAME)
    if(NOT EXISTS ${SRC}/${name})
        file(REMOVE ${old})
    endif()
endforeach()
foreach(script ${src_scripts})
    get_filename_component(name ${script} NAME)
    file(COPY_FILE ${script} ${DST}/${name} ONLY_IF_DIFFERENT)
endforeach()
