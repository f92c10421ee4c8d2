# find_package(zorbin): the library zorbin::library and what it links.
include(CMakeFindDependencyMacro)
find_dependency(ZLIB)
find_dependency(EXPAT)
find_dependency(Threads)
include("${CMAKE_CURRENT_LIST_DIR}/zorbinTargets.cmake")
