#pragma once
namespace fkdemo {
// Browses BIG.DBF in the current directory, made with 1000 records and an index on NBR when
// it is not there yet.
int run(int argc, char** argv);
}  // namespace fkdemo
