// SPDX-License-Identifier: GPL-3.0-or-later
// Build step: writes a formats file from its readable source by storing every byte as its bitwise
// complement. Usage: wavelorn_scramble_list <readable source> <formats file>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: wavelorn_scramble_list <source> <output>\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char& b : bytes)
        b = static_cast<char>(~static_cast<unsigned char>(b));
    // Written beside the target and renamed, so an interrupted build never leaves half a file.
    const std::string temp = std::string(argv[2]) + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            std::cerr << "cannot write " << temp << "\n";
            return 1;
        }
    }
    if (std::rename(temp.c_str(), argv[2]) != 0) {
        std::cerr << "cannot rename " << temp << " to " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
