#pragma once
#include <QString>
#include "clocks/Marcacion.h"

namespace fakes {

// A punch at 14:07:41 on 3 May 2024, the moment of the line-format examples.
inline Reloj::Marcacion punch(QString empleado, int verificacion, int entradaSalida, int codigoTrabajo = 0)
{
    Reloj::Marcacion m;
    m.empleado = std::move(empleado);
    m.verificacion = verificacion;
    m.entradaSalida = entradaSalida;
    m.anio = 2024;
    m.mes = 5;
    m.dia = 3;
    m.hora = 14;
    m.minuto = 7;
    m.segundo = 41;
    m.codigoTrabajo = codigoTrabajo;
    return m;
}

} // namespace fakes
