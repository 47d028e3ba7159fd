# Third-party libraries, all from Debian's packages.
#
# Natively they are found as installed. The Windows build cannot search the Linux system
# folders, so the header-only libraries are reached through a folder of links in the build tree
# and GoogleTest is built from Debian's source package.

if(ORVS_WINDOWS)
  set(ORVS_CROSS_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
  file(MAKE_DIRECTORY ${ORVS_CROSS_INCLUDE})
  foreach(dir nlohmann CLI)
    if(NOT EXISTS ${ORVS_CROSS_INCLUDE}/${dir})
      file(CREATE_LINK /usr/include/${dir} ${ORVS_CROSS_INCLUDE}/${dir} SYMBOLIC)
    endif()
  endforeach()
  add_library(nlohmann_json INTERFACE)
  target_include_directories(nlohmann_json SYSTEM INTERFACE ${ORVS_CROSS_INCLUDE})
  add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
  add_library(CLI11 INTERFACE)
  target_include_directories(CLI11 SYSTEM INTERFACE ${ORVS_CROSS_INCLUDE})
  add_library(CLI11::CLI11 ALIAS CLI11)

  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(nlohmann_json 3 REQUIRED)
  find_package(CLI11 REQUIRED)
  find_package(GTest REQUIRED)
  find_package(Threads REQUIRED)
  # OpenImageIO through pkg-config: Debian's CMake package names an OpenCV folder that is not
  # installed unless OpenCV is.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(OIIO REQUIRED IMPORTED_TARGET OpenImageIO)
  pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
endif()
