#pragma once
#include <QString>

namespace Reloj {

// One punch as a terminal driver delivers it.
struct Marcacion {
    QString empleado;      // employee code; FK terminals deliver a number, used as its decimal text
    int verificacion = 0;  // verification mode
    int entradaSalida = 0; // entry/exit mode: 0 entry, 1 exit, others as reported
    int anio = 0;
    int mes = 0;
    int dia = 0;
    int hora = 0;
    int minuto = 0;
    int segundo = 0;
    int codigoTrabajo = 0; // work code, always 0 for FK terminals
};

} // namespace Reloj
