# 32-bit Windows build (MinGW-w64 i686) against the dependency prefix of scripts/windows/build-deps.sh:
# Qt 6 static (Core, Gui, Widgets, Network, Sql, PrintSupport), SQLite, libpq, zint.
# Qt is linked statically so the plant installs one file: no Qt DLLs, plug-in folders or qt.conf beside
# the host's executable to clash with other Qt programs of the workstation, and the SQL drivers and
# the windows platform plug-in inside the DLL.
if(NOT CF_WIN32_PREFIX)
  message(FATAL_ERROR "CF_WIN32_PREFIX is not set: configure with scripts/windows/build.sh")
endif()
set(CF_TESTS OFF CACHE BOOL "" FORCE)
set(CF_BENCH OFF CACHE BOOL "" FORCE)
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
set(SQLite3_INCLUDE_DIR ${CF_WIN32_PREFIX}/sqlite/include CACHE PATH "")
set(SQLite3_LIBRARY ${CF_WIN32_PREFIX}/sqlite/lib/libsqlite3.a CACHE FILEPATH "")
set(PostgreSQL_INCLUDE_DIR ${CF_WIN32_PREFIX}/libpq/include CACHE PATH "")
# libpq with its own small pthread emulation renamed: its objects use that emulation's types, and the
# thread library the C++ runtime brings defines the same names.
set(pq_renames)
foreach(f IN ITEMS getspecific setspecific mutex_init mutex_lock mutex_unlock self)
  list(APPEND pq_renames --redefine-sym _pthread_${f}=_cf_pq_pthread_${f})
endforeach()
execute_process(COMMAND i686-w64-mingw32-objcopy ${pq_renames} ${CF_WIN32_PREFIX}/libpq/lib/libpq.a
                        ${CMAKE_BINARY_DIR}/libpq-cf.a COMMAND_ERROR_IS_FATAL ANY)
set(PostgreSQL_LIBRARY ${CMAKE_BINARY_DIR}/libpq-cf.a CACHE FILEPATH "" FORCE)
# zint's static library (its build also leaves an import library of libzint.dll, which the plant would need),
# with its internal utf8_to_unicode renamed: PostgreSQL's common library defines one of that name too.
execute_process(COMMAND i686-w64-mingw32-objcopy --redefine-sym _utf8_to_unicode=_cf_zint_utf8_to_unicode
                        ${CF_WIN32_PREFIX}/zint/lib/libzint-static.a ${CMAKE_BINARY_DIR}/libzint-cf.a
                COMMAND_ERROR_IS_FATAL ANY)
set(ZINT_LIBRARY ${CMAKE_BINARY_DIR}/libzint-cf.a CACHE FILEPATH "" FORCE)
set(ZINT_INCLUDE_DIR ${CF_WIN32_PREFIX}/zint/include CACHE PATH "")
list(PREPEND CMAKE_PREFIX_PATH ${CF_WIN32_PREFIX}/qt6)

find_package(Qt6 REQUIRED COMPONENTS Core Network Gui Widgets Sql PrintSupport)
find_package(SQLite3 REQUIRED)

# libpq as a static archive (Qt's QPSQL driver and the module's own calls): it needs PostgreSQL's
# port and common libraries and Windows' sockets and security libraries.
if(NOT TARGET PostgreSQL::PostgreSQL)
  find_package(PostgreSQL REQUIRED)
endif()
set_property(TARGET PostgreSQL::PostgreSQL APPEND PROPERTY INTERFACE_LINK_LIBRARIES
             ${CF_WIN32_PREFIX}/libpq/lib/libpgcommon_shlib.a ${CF_WIN32_PREFIX}/libpq/lib/libpgport_shlib.a
             ws2_32 secur32 shell32 advapi32)
set(CF_HAVE_LIBPQ ON)

# The C++ and thread runtimes linked in even after a dependency's link flags switched back to dynamic libraries
# (Qt's ODBC driver ends its own with -Bdynamic): these come last on the link line.
set(CMAKE_CXX_STANDARD_LIBRARIES "-Wl,-Bstatic -lstdc++ -lwinpthread -Wl,-Bdynamic ${CMAKE_CXX_STANDARD_LIBRARIES}")

# The POSIX calls of the shared code (flock, pread, pwrite, O_CLOEXEC) on Win32: src/win32/.
include_directories(BEFORE SYSTEM ${CMAKE_SOURCE_DIR}/src/win32)
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0A00)
