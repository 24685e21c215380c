#!/usr/bin/env python3
"""Loads a VST3 plug-in's library as a host does and prints the class names its factory gives.

  vst3_factory_names.py <library inside the bundle's Contents/<arch>-linux>

Exits non-zero when the library does not load or its factory is missing. The factory is read
through the IPluginFactory interface: countClasses and getClassInfo are its vtable slots 4 and 5,
after FUnknown's three (release is slot 2) and getFactoryInfo.
"""

import ctypes
import sys


class ClassInfo(ctypes.Structure):
    _fields_ = [("cid", ctypes.c_char * 16), ("cardinality", ctypes.c_int32),
                ("category", ctypes.c_char * 32), ("name", ctypes.c_char * 64)]


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    library = ctypes.CDLL(argv[1])
    library.GetPluginFactory.restype = ctypes.c_void_p
    factory = library.GetPluginFactory()
    if not factory:
        sys.exit("GetPluginFactory returned null")

    vtable = ctypes.cast(factory, ctypes.POINTER(ctypes.POINTER(ctypes.c_void_p)))[0]
    release = ctypes.CFUNCTYPE(ctypes.c_uint32, ctypes.c_void_p)(vtable[2])
    count_classes = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p)(vtable[4])
    get_class_info = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_int32,
                                      ctypes.POINTER(ClassInfo))(vtable[5])
    info = ClassInfo()
    for index in range(count_classes(factory)):
        if get_class_info(factory, index, ctypes.byref(info)) != 0:
            sys.exit(f"getClassInfo({index}) failed")
        print(info.name.decode())
    release(factory)


if __name__ == "__main__":
    main(sys.argv)
