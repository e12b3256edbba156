# cmake -D SOURCE_DIR=<tree> -D BUILD_DIR=<scratch folder> -D C=<compiler> -D CXX=<compiler>
#       -P ZvDefaultGeneratorCheck.cmake
# Configures the tree afresh in the scratch folder with CMake's default generator and runs every generator there
# (the target zv_generated); fails when either step fails.
file(REMOVE_RECURSE "${BUILD_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BUILD_DIR}" -G "Unix Makefiles"
                        -DZV_BUILD_TESTS=OFF -DZV_BUILD_BENCH=OFF "-DCMAKE_C_COMPILER=${C}" "-DCMAKE_CXX_COMPILER=${CXX}"
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target zv_generated COMMAND_ERROR_IS_FATAL ANY)
