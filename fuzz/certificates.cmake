# The trust manager pulls in os and loc, which the cyclic platform
# libraries need scanned once more.
set_property(TARGET zz_loc PROPERTY LINK_INTERFACE_MULTIPLICITY 3)
